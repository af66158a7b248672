// The mode folder action's two companions, both deferred and not impersonating like it:
// RollbackModeFolder, which the installer runs when the installation fails after MakeModeFolder ran,
// and CommitModeFolder, which it runs when the installation succeeded. Both read what MakeModeFolder
// recorded (mode_folder_record.h) and remove the record. The rollback removes the Kor.ini and the
// folder the action made, puts a set-aside Kor.ini back and the found folder's own descriptor (owner,
// group, access list) with it: the folder is as the action found it. The commit removes the set-aside
// name (only that name: a link's target is never reached).
#include <windows.h>

#include <msi.h>

#include <string>

#include "packaging/win/installer_log.h"
#include "packaging/win/mode_folder_record.h"
#include "packaging/win/mode_folder_security.h"
#include "tray/mode_file_rules.h"
#include "tray/win/mode_file.h"

namespace tessel {
namespace {

constexpr ACCESS_MASK kFolderUndoAccess =
    READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

void RollBack(const ModeFolderRecord& record, const InstallerLog& log) {
  const std::wstring folderName = kModeFolderPath;
  const std::wstring fileName = kModeFilePath;
  // The right to delete only where the folder is to go: a found folder stays, even while a program
  // holds it open without letting others delete it.
  const auto folder = OpenModeFolder(kFolderUndoAccess | (record.folderMade ? DELETE : 0), false);
  if (!folder) {
    log.Line(folderName + L" could not be opened to roll back" + Error(::GetLastError()));
    return;
  }
  const auto facts = FactsOf(folder.get());
  if (!facts || JudgeModeFolder(facts->attributes) != Verdict::Act) {
    log.Line(folderName + L" is no longer the folder the installation changed: not rolled back");
    return;
  }
  if (record.fileMade) {
    const auto made = OpenModeFileIn(folder.get(), DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN);
    log.Line(fileName + (made && RemoveName(made.get())
                             ? L" the installation made: removed"
                             : L" the installation made could not be removed" + Error(::GetLastError())));
  }
  if (record.fileSetAside) {
    const auto aside = ModeFileHandle::Open(folder.get(), kSetAsideName, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN);
    log.Line(fileName + (aside && RenameWithin(aside.get(), folder.get(), kModeFileName)
                             ? L" found before the installation: put back"
                             : L" found before the installation could not be put back" + Error(::GetLastError())));
  }
  if (!record.folderDescriptor.empty()) {
    const unique_local before = DescriptorFromText(record.folderDescriptor);
    const DWORD error = before ? SetDescriptor(folder.get(), before.get()) : ::GetLastError();
    log.Line(folderName + (error == ERROR_SUCCESS ? L": security put back, " + record.folderDescriptor
                                                  : L": security could not be put back" + Error(error)));
  }
  if (record.folderMade) {
    log.Line(folderName + (RemoveName(folder.get())
                               ? L" the installation made: removed"
                               : L" the installation made could not be removed" + Error(::GetLastError())));
  }
}

void Commit(const ModeFolderRecord& record, const InstallerLog& log) {
  if (!record.fileSetAside) return;
  const auto folder = OpenModeFolder(FILE_TRAVERSE | FILE_READ_ATTRIBUTES, false);
  const auto facts = folder ? FactsOf(folder.get()) : std::nullopt;
  if (!facts || JudgeModeFolder(facts->attributes) != Verdict::Act) return;
  const auto aside = ModeFileHandle::Open(folder.get(), kSetAsideName, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN);
  if (!aside || !RemoveName(aside.get())) {
    log.Line(std::wstring(kModeFolderPath) + L"\\" + kSetAsideName + L" could not be removed" +
             Error(::GetLastError()));
  }
}

template <typename Step>
UINT Run(MSIHANDLE install, Step step) {
  // Nothing crosses the entry, and neither companion fails the installation or its rollback.
  try {
    const InstallerLog log(install);
    const EnabledPrivileges privileges{SE_BACKUP_NAME, SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME};
    if (const auto record = LoadRecord()) step(*record, log);
    RemoveRecord();
  } catch (...) {  // NOLINT(bugprone-empty-catch): an exception here has nowhere to go but the installer
  }
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace tessel

extern "C" __declspec(dllexport) UINT __stdcall RollbackModeFolder(MSIHANDLE install) {
  return tessel::Run(install, tessel::RollBack);
}

extern "C" __declspec(dllexport) UINT __stdcall CommitModeFolder(MSIHANDLE install) {
  return tessel::Run(install, tessel::Commit);
}
