// The installer's custom action for the mode state file, MakeModeFolder: deferred and not
// impersonating, so it runs as SYSTEM. It makes c:\Users\Public\TAVRO and c:\Users\Public\TAVRO\Kor.ini
// the system's, with rights no user can turn against another (kModeFolderSecurity,
// kModeFileSecurity): every interactive user may read and write the mode, nobody but administrators
// may delete, rename or change the rights of the folder or the file. FNMODE arrives as
// CustomActionData.
//
// C:\Users\Public lets users create things: a junction or link may wait at TAVRO or Kor.ini before an
// administrator installs, and rights granted through one as SYSTEM would hand its target to every
// user. So the folder is opened by its own name without following it, everything inside is reached
// through that open handle, and rights are set on handles only.
//
// A folder found already there is made the system's: owner Administrators, a protected list of
// exactly our entries. Refusing it instead would leave the very folder that needs it (made by a user,
// by Tessel run before the installation, or by an earlier version with its wider rights) as it was on
// every machine where it exists, and would let any user keep the protection away by making the folder
// first. What is in it keeps its own rights; only Kor.ini matters, and the action always makes that
// itself: whatever has the name is set aside (never followed: a link's name only), its mode kept when
// it was a plain file with a valid first line. What refuses (a junction or a file at the folder's
// name) is left as it is, with a line naming its owner. Every change is recorded first, for the
// rollback action (mode_folder_undo.cpp). The installation itself never fails for the mode folder.
#include <windows.h>

#include <msi.h>

#include <string>
#include <string_view>

#include "packaging/win/installer_log.h"
#include "packaging/win/mode_folder_record.h"
#include "packaging/win/mode_folder_security.h"
#include "tray/mode_file_rules.h"
#include "tray/win/mode_file.h"

namespace tessel {
namespace {

constexpr ACCESS_MASK kFolderAccess =
    READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

std::wstring Found(std::uint32_t attributes, std::uint32_t links) {
  const Verdict verdict = JudgeModeFile(attributes, links);
  return verdict == Verdict::Act ? L"a file" : Widen(DescribeRefusal(verdict)).insert(0, L"it ");
}

// The folder, made now or made the system's; empty when it was refused or could not be had.
winui::unique_file TakeFolder(PSECURITY_DESCRIPTOR security, ModeFolderRecord& record, const InstallerLog& log) {
  const std::wstring name = kModeFolderPath;
  auto folder = CreateModeFolder(kFolderAccess, security);
  if (folder) {
    record.folderMade = true;
    if (!SaveRecord(record)) log.Line(name + L": what was made could not be recorded for a rollback");
    log.Line(name + L" made, security " + DescriptorText(security));
    return folder;
  }
  if (const DWORD error = ::GetLastError(); error != ERROR_ALREADY_EXISTS) {
    log.Line(name + L" could not be made" + Error(error) + L": no mode file written");
    return {};
  }
  folder = OpenModeFolder(kFolderAccess, false);
  if (!folder) {
    log.Line(name + L" could not be opened" + Error(::GetLastError()) + L": no mode file written");
    return {};
  }
  const auto facts = FactsOf(folder.get());
  const Verdict verdict = facts ? JudgeModeFolder(facts->attributes) : Verdict::RefuseNotFolder;
  if (!facts || verdict != Verdict::Act) {
    log.Line(name + L" " + Widen(DescribeRefusal(verdict)) + L", owned by " + OwnerOf(folder.get()) +
             L": left as it is, no rights set, no mode file written");
    return {};
  }
  const std::wstring before = SecurityOf(folder.get());
  const std::wstring owner = OwnerOf(folder.get());
  record.folderDescriptor = before;
  if (before.empty() || !SaveRecord(record)) {
    log.Line(name + L": its security could not be read and recorded" + Error(::GetLastError()) +
             L": left as it is, no mode file written");
    return {};
  }
  if (const DWORD error = SetDescriptor(folder.get(), security); error != ERROR_SUCCESS) {
    log.Line(name + L" found, security " + before + L": its security could not be set" + Error(error) +
             L", no mode file written");
    return {};
  }
  log.Line(name + L" found, owned by " + owner + L", security " + before + L": made the system's, security " +
           DescriptorText(security));
  return folder;
}

// Sets aside whatever has the name Kor.ini; what a plain file said, or nullopt. False when something
// there could not be set aside.
bool SetAsideModeFile(HANDLE folder, std::optional<std::string>& firstLine, ModeFolderRecord& record,
                      const InstallerLog& log) {
  const std::wstring name = kModeFilePath;
  const auto found = OpenModeFileIn(folder, DELETE | READ_CONTROL | FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_OPEN);
  if (!found) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;
    const std::string_view why = DescribeOpenFailure(error);
    log.Line(name + L" could not be opened" + Error(error) + (why.empty() ? L"" : L", " + Widen(why)) +
             L": left as it is");
    return false;
  }
  const auto facts = FactsOf(found.get());
  if (!facts) {
    log.Line(name + L" could not be examined" + Error(::GetLastError()) + L": left as it is");
    return false;
  }
  // Only a plain file with one name says the users' mode: a link's target is somebody else's file.
  if (JudgeModeFile(facts->attributes, facts->links) == Verdict::Act) {
    if (const auto bytes = found.ReadStart(kFirstLineBytes)) firstLine = FirstLineOf(*bytes);
  }
  const std::wstring owner = OwnerOf(found.get());
  // A name left by an earlier installation that ended without its commit.
  if (const auto stale = ModeFileHandle::Open(folder, kSetAsideName, DELETE, FILE_OPEN)) RemoveName(stale.get());
  if (!RenameWithin(found.get(), folder, kSetAsideName)) {
    log.Line(name + L" could not be set aside" + Error(::GetLastError()) + L": left as it is");
    return false;
  }
  record.fileSetAside = true;
  if (!SaveRecord(record)) log.Line(name + L": its setting aside could not be recorded for a rollback");
  log.Line(name + L" found (" + Found(facts->attributes, facts->links) + L"), owned by " + owner + L": set aside as " +
           kSetAsideName + L" until the installation ends");
  return true;
}

void MakeModeFolder(ModePreset preset, const InstallerLog& log) {
  const EnabledPrivileges privileges{SE_BACKUP_NAME, SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME};
  const unique_local folderSecurity = DescriptorFromText(kModeFolderSecurity);
  const unique_local fileSecurity = DescriptorFromText(kModeFileSecurity);
  if (!folderSecurity || !fileSecurity) {
    log.Line(L"the rights could not be built" + Error(::GetLastError()) + L": nothing changed");
    return;
  }
  // A record an earlier installation left (it ended without commit or rollback) says nothing of this one.
  ModeFolderRecord record;
  if (!SaveRecord(record)) {
    log.Line(L"no record for a rollback could be written" + Error(::GetLastError()) + L": nothing changed");
    return;
  }
  const auto folder = TakeFolder(folderSecurity.get(), record, log);
  if (!folder) return;

  std::optional<std::string> firstLine;
  if (!SetAsideModeFile(folder.get(), firstLine, record, log)) return;
  const std::wstring name = kModeFilePath;
  const auto made = OpenModeFileIn(folder.get(), FILE_WRITE_DATA, FILE_CREATE, fileSecurity.get());
  if (!made) {
    log.Line(name + L" could not be made" + Error(::GetLastError()));
    return;
  }
  record.fileMade = true;
  if (!SaveRecord(record)) log.Line(name + L": what was made could not be recorded for a rollback");
  const std::string_view content = InstalledModeContent(firstLine, preset);
  if (!made.Replace(content)) {
    log.Line(name + L" made, but could not be written" + Error(::GetLastError()));
    return;
  }
  log.Line(name + L" written: " + Widen(content) + L", security " + DescriptorText(fileSecurity.get()));
}

}  // namespace
}  // namespace tessel

extern "C" __declspec(dllexport) UINT __stdcall MakeModeFolder(MSIHANDLE install) {
  // Nothing crosses the entry; the mode folder is not worth a failed installation.
  try {
    const tessel::InstallerLog log(install);
    const std::wstring value = tessel::Property(install, L"CustomActionData");
    const tessel::ModePreset preset = tessel::PresetFromProperty(value);
    // The launch condition stops such a value first; should one come, it presets nothing.
    if (preset == tessel::ModePreset::Invalid) log.Line(L"FNMODE " + value + L" is neither special nor standard");
    tessel::MakeModeFolder(preset, log);
  } catch (...) {  // NOLINT(bugprone-empty-catch): an exception here has nowhere to go but the installer
  }
  return ERROR_SUCCESS;
}
