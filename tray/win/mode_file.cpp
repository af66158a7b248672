#include "tray/win/mode_file.h"

#include <winioctl.h>
#include <winternl.h>

#include "tray/mode_file_rules.h"

namespace tessel {

static_assert(kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY &&
              kAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(kErrorSharingViolation == ERROR_SHARING_VIOLATION);

namespace {

constexpr std::wstring_view kNtModeFolderPath = L"\\??\\c:\\Users\\Public\\TAVRO";
constexpr NTSTATUS kStatusCannotBreakOplock = static_cast<NTSTATUS>(0xC0000909);
// How long a closing handle waits for its oplock request to come back; the close itself completes it.
constexpr DWORD kOplockReturnMs = 1000;

// ntdll.dll's functions have no import library on Windows: they are found by name, as documented.
template <typename Function>
Function FromNtdll(const char* name) {
  // GetProcAddress hands back a generic function pointer; the function's true type is known by name.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name)));
}

// NtCreateFile, because only it creates a folder without following a link at its name and opens a
// file relative to an open folder. Sharing as the C runtime's fopen shares. Backup intent: the
// installer's action, with its backup and restore privileges enabled, reaches a name whatever rights a
// user gave it; for anybody else the option changes nothing.
HANDLE OpenNoFollow(HANDLE root, std::wstring_view name, ACCESS_MASK access, ULONG disposition, ULONG options,
                    PSECURITY_DESCRIPTOR security) {
  static const auto createFile = FromNtdll<decltype(&::NtCreateFile)>("NtCreateFile");
  static const auto statusToError = FromNtdll<decltype(&::RtlNtStatusToDosError)>("RtlNtStatusToDosError");
  if (createFile == nullptr || statusToError == nullptr) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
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
  object.SecurityDescriptor = security;
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  const NTSTATUS status = createFile(&opened, access | SYNCHRONIZE, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
                                     options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
  if (status < 0) {
    // Not every system names this status's error.
    ::SetLastError(status == kStatusCannotBreakOplock ? kErrorCannotBreakOplock : statusToError(status));
    return nullptr;
  }
  return opened;
}

// Waits for an overlapped request on the handle; the bytes it moved, or nullopt.
std::optional<DWORD> Finish(HANDLE file, OVERLAPPED& overlapped, BOOL started) {
  DWORD moved = 0;
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return std::nullopt;
  if (!::GetOverlappedResult(file, &overlapped, &moved, TRUE)) return std::nullopt;
  return moved;
}

}  // namespace

struct ModeFileHandle::State {
  HANDLE file = nullptr;
  winui::unique_event oplockDone;
  OVERLAPPED oplock{};
  REQUEST_OPLOCK_INPUT_BUFFER request{};
  REQUEST_OPLOCK_OUTPUT_BUFFER answer{};
  bool oplockPending = false;
};

void ModeFileHandle::StateDeleter::operator()(State* state) const noexcept {
  if (!state->oplockPending) {
    ::CloseHandle(state->file);
    delete state;
    return;
  }
  // The request still refers to this memory: it is freed only once the request has come back.
  ::CancelIoEx(state->file, &state->oplock);
  ::CloseHandle(state->file);
  if (::WaitForSingleObject(state->oplockDone.get(), kOplockReturnMs) == WAIT_OBJECT_0) delete state;
}

ModeFileHandle::~ModeFileHandle() = default;

HANDLE ModeFileHandle::get() const noexcept { return m_state ? m_state->file : nullptr; }

ModeFileHandle ModeFileHandle::Open(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG disposition,
                                    PSECURITY_DESCRIPTOR security) {
  // Not FILE_NON_DIRECTORY_FILE: a folder at the name is opened too, for the rules to refuse by name.
  // Not synchronous: an oplock is granted only to a handle for overlapped requests.
  std::unique_ptr<State, StateDeleter> state(new State);
  state->file = OpenNoFollow(folder, name, access, disposition, FILE_OPEN_REQUIRING_OPLOCK, security);
  if (state->file == nullptr) {
    const DWORD error = ::GetLastError();
    delete state.release();
    ::SetLastError(error);
    return {};
  }
  state->oplockDone.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (state->oplockDone) {
    state->oplock.hEvent = state->oplockDone.get();
    state->request.StructureVersion = REQUEST_OPLOCK_CURRENT_VERSION;
    state->request.StructureLength = sizeof(state->request);
    state->request.RequestedOplockLevel = OPLOCK_LEVEL_CACHE_READ;
    state->request.Flags = REQUEST_OPLOCK_INPUT_FLAG_REQUEST;
    state->answer.StructureVersion = REQUEST_OPLOCK_CURRENT_VERSION;
    state->answer.StructureLength = sizeof(state->answer);
    // Pending means granted; any other answer means no oplock, and the handle is used as it is.
    state->oplockPending =
        !::DeviceIoControl(state->file, FSCTL_REQUEST_OPLOCK, &state->request, sizeof(state->request), &state->answer,
                           sizeof(state->answer), nullptr, &state->oplock) &&
        ::GetLastError() == ERROR_IO_PENDING;
  }
  return ModeFileHandle(std::move(state));
}

std::optional<std::string> ModeFileHandle::ReadStart(std::size_t limit) const {
  std::string bytes(limit, '\0');
  winui::unique_event done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return std::nullopt;
  OVERLAPPED at{};  // offset 0
  at.hEvent = done.get();
  const BOOL started = ::ReadFile(get(), bytes.data(), static_cast<DWORD>(limit), nullptr, &at);
  const auto read = Finish(get(), at, started);
  if (!read) return ::GetLastError() == ERROR_HANDLE_EOF ? std::optional<std::string>(std::string()) : std::nullopt;
  bytes.resize(*read);
  return bytes;
}

bool ModeFileHandle::Replace(std::string_view content) const {
  FILE_END_OF_FILE_INFO end{};  // the old content goes, as with "w+"
  if (!::SetFileInformationByHandle(get(), FileEndOfFileInfo, &end, sizeof(end))) return false;
  winui::unique_event done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return false;
  OVERLAPPED at{};
  at.hEvent = done.get();
  const BOOL started = ::WriteFile(get(), content.data(), static_cast<DWORD>(content.size()), nullptr, &at);
  const auto written = Finish(get(), at, started);
  return written && *written == content.size();
}

winui::unique_file OpenModeFolder(ACCESS_MASK access, bool create) {
  // Whatever already has the name stays as it is; the open below judges it.
  if (create) {
    winui::unique_kernel_handle made(OpenNoFollow(nullptr, kNtModeFolderPath, FILE_LIST_DIRECTORY, FILE_CREATE,
                                                  FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr));
  }
  return winui::unique_file(
      ::CreateFileW(kModeFolderPath, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

winui::unique_file CreateModeFolder(ACCESS_MASK access, PSECURITY_DESCRIPTOR security) {
  HANDLE made = OpenNoFollow(nullptr, kNtModeFolderPath, access, FILE_CREATE,
                             FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, security);
  if (made == nullptr) {
    if (::GetLastError() == ERROR_FILE_EXISTS) ::SetLastError(ERROR_ALREADY_EXISTS);
    return {};
  }
  return winui::unique_file(made);
}

bool RenameWithin(HANDLE handle, HANDLE folder, std::wstring_view name) {
  // NtSetInformationFile, because SetFileInformationByHandle does not take a name relative to a
  // folder everywhere (Wine 8 turns it into a path from the current folder). FILE_RENAME_INFO has the
  // layout of the native FILE_RENAME_INFORMATION; not replacing.
  using SetInformation = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
  static const auto setInformation = FromNtdll<SetInformation>("NtSetInformationFile");
  static const auto statusToError = FromNtdll<decltype(&::RtlNtStatusToDosError)>("RtlNtStatusToDosError");
  if (setInformation == nullptr || statusToError == nullptr) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
  }
  constexpr ULONG kFileRenameInformation = 10;
  std::string buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t), '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  name.copy(rename->FileName, name.size());
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      setInformation(handle, &io, rename, static_cast<ULONG>(buffer.size()), kFileRenameInformation);
  if (status < 0) {
    ::SetLastError(statusToError(status));
    return false;
  }
  return true;
}

bool RemoveName(HANDLE handle) {
  FILE_DISPOSITION_INFO remove{TRUE};
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof(remove)) != FALSE;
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

namespace {

// The folder and the file as both the read and the write reach them: every user shares them, so a
// junction or link that one user planted at either name must not carry another user's read or write
// to an object of the first one's choosing (a file, or a pipe that learns who connected or never
// answers).
ModeFileHandle OpenCheckedModeFile(ACCESS_MASK access, ULONG disposition) {
  const auto folder = OpenModeFolder(FILE_TRAVERSE | FILE_READ_ATTRIBUTES, false);
  if (!folder) return {};
  const auto folderFacts = FactsOf(folder.get());
  if (!folderFacts || JudgeModeFolder(folderFacts->attributes) != Verdict::Act) return {};
  auto file = OpenModeFileIn(folder.get(), access | FILE_READ_ATTRIBUTES, disposition);
  if (!file) return {};
  const auto fileFacts = FactsOf(file.get());
  if (!fileFacts || JudgeModeFile(fileFacts->attributes, fileFacts->links) != Verdict::Act) return {};
  return file;
}

}  // namespace

bool ModeFile::ReadFirstLine(std::string& line) {
  // Read access only: a file this user may read but not change still says the mode.
  const auto file = OpenCheckedModeFile(FILE_READ_DATA, FILE_OPEN);
  if (!file) return false;
  const auto bytes = file.ReadStart(kFirstLineBytes);
  if (!bytes) return false;
  line = FirstLineOf(*bytes);
  return true;
}

std::uint32_t ModeFile::Write(std::string_view content) {
  // Opened without truncating: a refused file keeps its content.
  const auto file = OpenCheckedModeFile(FILE_WRITE_DATA, FILE_OPEN_IF);
  if (file && file.Replace(content)) return 0;
  const DWORD error = ::GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;  // never 0 for a failure
}

}  // namespace tessel
