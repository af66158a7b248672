// The installer's custom action for the mode state file, MakeModeFolder: deferred and not
// impersonating, so it runs as SYSTEM. It makes c:\Users\Public\TAVRO, lets every interactive user
// modify it and what it holds, and writes the FNMODE preset when no Kor.ini exists (FNMODE arrives as
// CustomActionData).
//
// C:\Users\Public lets users create things: a junction or link may wait at TAVRO or Kor.ini before an
// administrator installs, and rights granted through one as SYSTEM would hand its target to every
// user. So the folder is opened by its own name without following it, everything inside is reached
// through that open handle, rights are set on handles only, and what the rules refuse is left as it
// is. A refusal is a line in the installer's log, never a failed installation.
#include <windows.h>

#include <aclapi.h>
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>

#include <array>
#include <string>
#include <string_view>

#include "tray/mode_file_rules.h"
#include "tray/win/mode_file.h"
#include "winui/unique_handle.h"

namespace tessel {
namespace {

// "Modify" of the security page: read, write, execute and delete, not the rights to change rights.
constexpr DWORD kModify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

struct msi_handle_traits {
  using pointer = MSIHANDLE;
  static constexpr pointer invalid() noexcept { return 0; }
  static void close(pointer h) noexcept { ::MsiCloseHandle(h); }
};
using unique_msi_handle = winui::unique_handle<msi_handle_traits>;

struct local_memory_traits {
  using pointer = void*;
  static constexpr pointer invalid() noexcept { return nullptr; }
  static void close(pointer p) noexcept { ::LocalFree(p); }
};
using unique_local = winui::unique_handle<local_memory_traits>;

std::wstring Widen(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class InstallerLog {
 public:
  explicit InstallerLog(MSIHANDLE install) : m_install(install) {}

  void Line(const std::wstring& text) const {
    const unique_msi_handle record(::MsiCreateRecord(1));
    if (!record) return;
    // Field 0 is a template whose [names] the installer replaces: the text goes into field 1.
    ::MsiRecordSetStringW(record.get(), 0, L"[1]");
    ::MsiRecordSetStringW(record.get(), 1, (L"Tessel mode folder: " + text).c_str());
    ::MsiProcessMessage(m_install, INSTALLMESSAGE_INFO, record.get());
  }

 private:
  MSIHANDLE m_install;
};

std::wstring Property(MSIHANDLE install, const wchar_t* name) {
  DWORD size = 0;
  wchar_t empty[1] = L"";
  if (::MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA) return {};
  std::wstring value(size + 1, L'\0');
  size = static_cast<DWORD>(value.size());
  if (::MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return {};
  value.resize(size);
  return value;
}

std::wstring Error(DWORD code) { return L"(error " + std::to_wstring(code) + L")"; }

struct Granted {
  DWORD error = ERROR_SUCCESS;
  std::wstring rights;  // the rights set, in the security descriptor language
};

// Sets interactive users' Modify on the open handle in place of any they had, keeping every other
// entry, the inherited ones among them. SetKernelObjectSecurity, not
// SetSecurityInfo: that one would also rewrite the rights of everything already in the folder, and a
// hard link planted there would carry them to its other name.
Granted GrantInteractiveModify(HANDLE handle, DWORD inheritance) {
  PACL current = nullptr;
  PSECURITY_DESCRIPTOR currentDescriptor = nullptr;
  DWORD error = ::GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &current,
                                  nullptr, &currentDescriptor);
  const unique_local currentOwner(currentDescriptor);
  if (error != ERROR_SUCCESS) return {error, {}};

  std::array<BYTE, SECURITY_MAX_SID_SIZE> interactive{};
  DWORD sidSize = static_cast<DWORD>(interactive.size());
  if (!::CreateWellKnownSid(WinInteractiveSid, nullptr, interactive.data(), &sidSize)) return {::GetLastError(), {}};
  EXPLICIT_ACCESSW entry{};
  entry.grfAccessPermissions = kModify;
  entry.grfAccessMode = SET_ACCESS;
  entry.grfInheritance = inheritance;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(interactive.data());
  PACL updated = nullptr;
  error = ::SetEntriesInAclW(1, &entry, current, &updated);
  const unique_local updatedOwner(updated);
  if (error != ERROR_SUCCESS) return {error, {}};

  // Inheritance as it was: a folder that inherits from C:\Users\Public keeps inheriting.
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(currentDescriptor, &control, &revision)) return {::GetLastError(), {}};
  constexpr SECURITY_DESCRIPTOR_CONTROL kInheritance = SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;
  SECURITY_DESCRIPTOR descriptor{};
  if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor, TRUE, updated, FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor, kInheritance, control & kInheritance) ||
      !::SetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, &descriptor)) {
    return {::GetLastError(), {}};
  }
  LPWSTR text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(&descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr)) {
    return {ERROR_SUCCESS, L"?"};
  }
  const unique_local textOwner(text);
  return {ERROR_SUCCESS, text};
}

void LogGranted(const InstallerLog& log, const std::wstring& name, const Granted& granted, const wchar_t* what) {
  if (granted.error != ERROR_SUCCESS) {
    log.Line(name + L": its rights could not be set " + Error(granted.error));
  } else {
    log.Line(name + L": interactive users may modify " + what + L"; its rights are now " + granted.rights);
  }
}

void WritePreset(HANDLE folder, std::string_view content, const InstallerLog& log) {
  const std::wstring file = kModeFilePath;
  // FILE_CREATE: only where nothing has the name, so a file (or link) that is there is never written.
  const auto created = OpenModeFileIn(folder, FILE_WRITE_DATA, FILE_CREATE);
  if (!created) {
    log.Line(file + L" could not be created " + Error(::GetLastError()) + L": no preset written");
    return;
  }
  DWORD written = 0;
  if (!::WriteFile(created.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
      written != content.size()) {
    log.Line(file + L" could not be written " + Error(::GetLastError()));
    return;
  }
  log.Line(file + L" written: " + Widen(content));
}

// The preset is written when its content is not empty.
void MakeModeFolder(std::string_view preset, const InstallerLog& log) {
  const std::wstring folderName = kModeFolderPath;
  const auto folder = OpenModeFolder(READ_CONTROL | WRITE_DAC | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, true);
  if (!folder) {
    log.Line(folderName + L" could not be opened " + Error(::GetLastError()) + L": no rights set, no preset written");
    return;
  }
  const auto folderFacts = FactsOf(folder.get());
  if (!folderFacts) {
    log.Line(folderName + L" could not be examined " + Error(::GetLastError()) + L": no rights set, no preset written");
    return;
  }
  const Verdict folderVerdict = JudgeModeFolder(folderFacts->attributes);
  if (folderVerdict != Verdict::Act) {
    log.Line(folderName + L" " + Widen(DescribeRefusal(folderVerdict)) +
             L": left as it is, no rights set, no preset written");
    return;
  }
  // Before the preset, so that a file made now inherits the rights.
  LogGranted(log, folderName, GrantInteractiveModify(folder.get(), SUB_CONTAINERS_AND_OBJECTS_INHERIT),
             L"it and what it holds");

  const std::wstring fileName = kModeFilePath;
  const auto existing = OpenModeFileIn(folder.get(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES, FILE_OPEN);
  if (!existing) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      log.Line(fileName + L" could not be opened " + Error(error) + L": no preset written");
    } else if (!preset.empty()) {
      WritePreset(folder.get(), preset, log);
    }
    return;
  }
  // A file already there is the users' choice: its content stays. Made before these rights, it did not
  // inherit them; it gets them itself, unless its name leads elsewhere.
  const auto fileFacts = FactsOf(existing.get());
  if (!fileFacts) {
    log.Line(fileName + L" could not be examined " + Error(::GetLastError()) + L": left as it is, no preset written");
    return;
  }
  const Verdict fileVerdict = JudgeModeFile(fileFacts->attributes, fileFacts->links);
  if (fileVerdict != Verdict::Act) {
    log.Line(fileName + L" " + Widen(DescribeRefusal(fileVerdict)) +
             L": left as it is, no rights set, no preset written");
    return;
  }
  LogGranted(log, fileName, GrantInteractiveModify(existing.get(), NO_INHERITANCE), L"it");
  if (!preset.empty()) log.Line(fileName + L" kept as it is: no preset written");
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
    tessel::MakeModeFolder(tessel::PresetContent(preset), log);
  } catch (...) {  // NOLINT(bugprone-empty-catch): an exception here has nowhere to go but the installer
  }
  return ERROR_SUCCESS;
}
