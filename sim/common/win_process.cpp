/*
 * Starts programs, waits for them or their windows, and moves small files and texts around for the
 * tests. Start hands back a Process that owns the kernel handle, and its id is what
 * FindProcessWindow needs to pick that program's window out of others of the same class.
 * WaitForWindow polls any such search until the window appears. Failures come back as null, false,
 * zero or empty values, not as exceptions thrown here.
 */
#include "sim/common/win_process.h"

#include <array>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "contract/huxel_contract.h"
#include "tray/tray_messages.h"

namespace tessel::testing {

std::wstring BinFolder() {
  std::array<wchar_t, MAX_PATH> path{};
  ::GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  std::wstring text = path.data();
  // Keeps the backslash itself. With no backslash at all, npos + 1 wraps to 0 and the result is
  // empty.
  return text.substr(0, text.rfind(L'\\') + 1);
}

DWORD Process::Wait(std::chrono::milliseconds timeout) const {
  // A failed wait is reported like a time-out, as STILL_ACTIVE.
  if (::WaitForSingleObject(handle.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = 0;
  ::GetExitCodeProcess(handle.get(), &code);
  return code;
}

bool Process::Running() const { return ::WaitForSingleObject(handle.get(), 0) == WAIT_TIMEOUT; }

Process Start(const std::wstring& program, const std::wstring& arguments, const std::wstring& workingDirectory,
              const std::vector<std::wstring>& extraEnvironment) {
  // The quotes keep a path with spaces as one argument: C:\a b\x.exe with -t becomes "C:\a
  // b\x.exe" -t.
  std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  std::vector<wchar_t> environment;
  // Without extra variables the vector stays empty, and the null passed below lets the child
  // inherit our environment.
  if (!extraEnvironment.empty()) {
    const wchar_t* current = ::GetEnvironmentStringsW();
    // The block is a run of null-terminated strings closed by an empty one, so each step skips one
    // string and its terminator.
    for (const wchar_t* p = current; *p != L'\0'; p += wcslen(p) + 1)
      environment.insert(environment.end(), p, p + wcslen(p) + 1);
    ::FreeEnvironmentStringsW(const_cast<wchar_t*>(current));
    for (const auto& extra : extraEnvironment)
      environment.insert(environment.end(), extra.c_str(), extra.c_str() + extra.size() + 1);
    // The empty string that ends the whole block.
    environment.push_back(L'\0');
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  Process process;
  // CreateProcessW may write into the command line, hence the mutable buffer.
  if (::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                       environment.empty() ? nullptr : environment.data(),
                       workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &info)) {
    ::CloseHandle(info.hThread);
    // Reached only on success; otherwise the caller gets an empty handle and id 0.
    process.handle.reset(info.hProcess);
    process.id = info.dwProcessId;
  }
  return process;
}

HWND WaitForWindow(const std::function<HWND()>& found, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Asked before the deadline is checked, so even a zero time-out makes one attempt.
    if (HWND hwnd = found()) return hwnd;
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

HWND FindProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* title) {
  HWND hwnd = nullptr;
  // Passing the last window found resumes the search behind it, past windows of other processes.
  while ((hwnd = ::FindWindowExW(nullptr, hwnd, className, title)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (owner == processId) return hwnd;
  }
  return nullptr;
}

int TesselTrayIconId(HWND trayWindow) {
  constexpr UINT kTrayNotify = tessel::kTrayCallbackMessage;
  for (const int id : {131, 132}) {
    DWORD_PTR answer = 0;
    if (::SendMessageTimeoutW(trayWindow, kTrayNotify, static_cast<WPARAM>(id), WM_MOUSEMOVE, SMTO_ABORTIFHUNG, 5000,
                              &answer) != 0 &&
        answer == 1) {
      return id;
    }
  }
  return 0;
}

bool CopyInto(const std::wstring& from, const std::wstring& to) {
  return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

std::string Utf8(std::wstring_view text) {
  const auto length = static_cast<int>(text.size());
  // The first call only measures. The length is explicit, so no terminator is counted, and an
  // empty text ends at the check below.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

bool WriteTextFile(const std::wstring& path, const std::string& content) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

std::string ReadTextFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  text << in.rdbuf();
  return text.str();
}

}  // namespace tessel::testing
