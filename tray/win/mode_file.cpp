#include "tray/win/mode_file.h"

#include <winternl.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tray/mode_file_rules.h"

namespace tessel {

static_assert(kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY &&
              kAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED && kErrorSharingViolation == ERROR_SHARING_VIOLATION);

namespace {

constexpr std::wstring_view kNtModeFolderPath = L"\\??\\c:\\Users\\Public\\TAVRO";
constexpr std::wstring_view kModeFileName = L"Kor.ini";

// ntdll.dll's functions have no import library on Windows: they are found by name, as documented.
template <typename Function>
Function FromNtdll(const char* name) {
  // GetProcAddress hands back a generic function pointer; the function's true type is known by name.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name)));
}

// NtCreateFile, because only it creates a folder without following a link at its name and opens a
// file relative to an open folder. Sharing as the C runtime's fopen shares.
winui::unique_file OpenNoFollow(HANDLE root, std::wstring_view name, ACCESS_MASK access, ULONG disposition,
                                ULONG options) {
  static const auto createFile = FromNtdll<decltype(&::NtCreateFile)>("NtCreateFile");
  static const auto statusToError = FromNtdll<decltype(&::RtlNtStatusToDosError)>("RtlNtStatusToDosError");
  if (createFile == nullptr || statusToError == nullptr) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return {};
  }
  UNICODE_STRING text{};
  text.Buffer = const_cast<PWSTR>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object{};
  object.Length = sizeof(object);
  object.RootDirectory = root;
  object.ObjectName = &text;
  object.Attributes = OBJ_CASE_INSENSITIVE;
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  const NTSTATUS status = createFile(&opened, access | SYNCHRONIZE, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
                                     options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) {
    ::SetLastError(statusToError(status));
    return {};
  }
  return winui::unique_file(opened);
}

}  // namespace

winui::unique_file OpenModeFolder(ACCESS_MASK access, bool create) {
  // Whatever already has the name stays as it is; the open below judges it.
  if (create) OpenNoFollow(nullptr, kNtModeFolderPath, FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE);
  return winui::unique_file(
      ::CreateFileW(kModeFolderPath, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

winui::unique_file OpenModeFileIn(HANDLE folder, ACCESS_MASK access, ULONG disposition) {
  // Not FILE_NON_DIRECTORY_FILE: a folder at the name is opened too, for the rules to refuse by name.
  return OpenNoFollow(folder, kModeFileName, access, disposition, 0);
}

std::optional<NameFacts> FactsOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
  return NameFacts{information.dwFileAttributes, information.nNumberOfLinks};
}

void ModeFile::EnsureFolder() {
  WIN32_FIND_DATAW found{};
  winui::unique_find search(::FindFirstFileW(kModeFolderPath, &found));
  if (!search) ::CreateDirectoryW(kModeFolderPath, nullptr);
}

bool ModeFile::ReadFirstLine(std::string& line) {
  std::FILE* raw = ::_wfopen(kModeFilePath, L"r+");  // fails when missing or not writable
  // A file this user may read but not change still says the mode; only a repair of it would fail.
  if (raw == nullptr && ReadsReadOnlyAfterRefusedUpdate(static_cast<std::uint32_t>(_doserrno))) {
    raw = ::_wfopen(kModeFilePath, L"r");
  }
  if (raw == nullptr) return false;
  std::array<char, 16> buffer{};
  const bool read = std::fgets(buffer.data(), static_cast<int>(buffer.size()), raw) != nullptr;
  std::fclose(raw);
  line = read ? std::string(buffer.data()) : std::string();
  return true;
}

// Every user writes the same file: a junction or link that one user planted at the folder or the
// file must not carry another user's write to a file of the first one's choosing.
bool ModeFile::Write(std::string_view content) {
  const auto folder = OpenModeFolder(FILE_TRAVERSE | FILE_READ_ATTRIBUTES, false);
  if (!folder) return false;
  const auto folderFacts = FactsOf(folder.get());
  if (!folderFacts || JudgeModeFolder(folderFacts->attributes) != Verdict::Act) return false;
  // Opened without truncating: a refused file keeps its content.
  const auto file = OpenModeFileIn(folder.get(), FILE_WRITE_DATA | FILE_READ_ATTRIBUTES, FILE_OPEN_IF);
  if (!file) return false;
  const auto fileFacts = FactsOf(file.get());
  if (!fileFacts || JudgeModeFile(fileFacts->attributes, fileFacts->links) != Verdict::Act) return false;
  if (!::SetEndOfFile(file.get())) return false;  // at offset 0: the old content goes, as with "w+"
  DWORD written = 0;
  return ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
         written == content.size();
}

}  // namespace tessel
