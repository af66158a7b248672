/*
 * Installs Tessel.exe, starts it with its output silenced, and drives it from outside by posting
 * window messages. Start fills the process, dialog and tray window that the later calls post to,
 * so it comes before them. Waits for windows and menus go through m_wait, so the caller's own work
 * continues meanwhile; waits for a process to end block. Methods returning a string give an empty
 * one on success and otherwise the reason for the failure.
 */
#include "sim/player/win/tessel_program.h"

#include <shellapi.h>

#include "contract/huxel_contract.h"
#include "tray/tray_messages.h"

namespace scenario::wine {
namespace {

using namespace std::chrono_literals;

std::wstring Program() { return std::wstring(TesselProgram::kFolder) + L"Tessel.exe"; }

// The main dialog: Tessel's dialog with a Cancel button (its message boxes have none).
HWND FindMainDialog(DWORD processId) {
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, L"#32770", L"Tessel")) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    // The title alone is not enough: a second instance or a message box can carry it too, so the
    // owning process and the Cancel button decide.
    if (owner == processId && ::GetDlgItem(window, IDCANCEL) != nullptr) return window;
  }
  return nullptr;
}

// Tessel.exe writes a diagnostic line of its WMI connection to its standard output. A child started
// without handles of its own takes the player's, and the player's output is the time line: while the
// child starts, the player's standard output points at NUL.
class QuietChild {
 public:
  QuietChild() : m_saved(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    // The handle must be inheritable, or the child could not write to it.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    m_null =
        ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    // If NUL cannot be opened, the output stays as it was and the start still goes ahead.
    if (m_null != INVALID_HANDLE_VALUE) ::SetStdHandle(STD_OUTPUT_HANDLE, m_null);
  }
  ~QuietChild() {
    ::SetStdHandle(STD_OUTPUT_HANDLE, m_saved);
    if (m_null != INVALID_HANDLE_VALUE) ::CloseHandle(m_null);
  }
  QuietChild(const QuietChild&) = delete;
  QuietChild& operator=(const QuietChild&) = delete;

 private:
  HANDLE m_saved;
  HANDLE m_null = INVALID_HANDLE_VALUE;
};

tessel::testing::Process StartQuietly() {
  // Lives until Start has returned, so the player's own output is back before the caller prints
  // anything.
  const QuietChild quiet;
  return tessel::testing::Start(Program(), L"", TesselProgram::kFolder);
}

}  // namespace

ObserverHook::ObserverHook() {
  m_module = ::LoadLibraryW((tessel::testing::BinFolder() + L"tessel_observer.dll").c_str());
  if (m_module == nullptr) return;
  const auto procedure =
      reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(::GetProcAddress(m_module, "ObserverCbtProc")));
  // Thread 0 makes the hook cover the threads of the whole desktop, which requires the procedure
  // to live in a DLL that the system can load into other processes. On failure m_hook stays null,
  // which active() reports.
  if (procedure != nullptr) m_hook = ::SetWindowsHookExW(WH_CBT, procedure, m_module, 0);
}

ObserverHook::~ObserverHook() {
  // The hook goes before the module that holds its procedure.
  if (m_hook != nullptr) ::UnhookWindowsHookEx(m_hook);
  if (m_module != nullptr) ::FreeLibrary(m_module);
}

// After Leave() the process handle is empty, so Kill() finds nothing running and the program lives
// on.
TesselProgram::~TesselProgram() { Kill(); }

std::string TesselProgram::Install() {
  ::CreateDirectoryW(kFolder, nullptr);
  for (const wchar_t* file : {L"Tessel.exe", L"Huxel64.dll"}) {
    if (!tessel::testing::CopyInto(tessel::testing::BinFolder() + file, std::wstring(kFolder) + file)) {
      return "cannot install the program into C:\\Program Files\\Tessel";
    }
  }
  // Configuration left by an earlier scenario would otherwise shape this one; a file that is not
  // there is no error.
  for (const wchar_t* file : {L"FnKeyConfig.ini", L"Huxel.ini"}) ::DeleteFileW((std::wstring(kFolder) + file).c_str());
  return {};
}

std::string TesselProgram::WriteConfig(const std::string& name, const std::optional<std::string>& content) {
  // Each char is widened by itself, so the name has to be plain ASCII.
  const std::wstring path = std::wstring(kFolder) + std::wstring(name.begin(), name.end());
  if (!content) {
    ::DeleteFileW(path.c_str());
    return {};
  }
  return tessel::testing::WriteTextFile(path, *content) ? std::string() : "cannot write " + name;
}

std::string TesselProgram::Start(double timeoutMs) {
  m_process = StartQuietly();
  if (!m_process.handle) return "Tessel.exe could not be started";
  const bool up = m_wait(
      [this] {
        m_dialog = FindMainDialog(m_process.id);
        m_tray = tessel::testing::FindProcessWindow(m_process.id, L"TesselTray");
        // The wait also stops when the process ends, so a crash at start-up is reported at once
        // instead of after the full timeout.
        return (m_dialog != nullptr && m_tray != nullptr) || !m_process.Running();
      },
      timeoutMs);
  // Tested before `up`, which is true as well when the wait stopped because the process had ended.
  if (!m_process.Running()) return "Tessel.exe ended during its start-up";
  return up ? std::string() : "Tessel.exe did not show its main dialog and tray window in time";
}

std::optional<DWORD> TesselProgram::StartAgain(std::chrono::milliseconds timeout) {
  const tessel::testing::Process second = StartQuietly();
  if (!second.handle) return std::nullopt;
  const DWORD code = second.Wait(timeout);
  // STILL_ACTIVE means the time ran out; the second instance is then terminated so that it does
  // not linger beside the first.
  if (code != STILL_ACTIVE) return code;
  ::TerminateProcess(second.handle.get(), 1);
  return std::nullopt;
}

std::optional<DWORD> TesselProgram::End() {
  if (!Running()) return std::nullopt;
  ::PostMessageW(m_dialog, WM_CLOSE, 0, 0);
  const DWORD code = m_process.Wait(15s);
  if (code == STILL_ACTIVE) return std::nullopt;
  return code;
}

void TesselProgram::Kill() {
  if (!Running()) return;
  // End() is tested for having a value, not for the code in it, so exit code 0 counts as ended.
  // Only after its 15 s without an end is the process terminated.
  if (End()) return;
  ::TerminateProcess(m_process.handle.get(), 1);
  m_process.Wait(5s);
}

HWND TesselProgram::Popup() const {
  // #32768 is the window class of popup menus. A hidden one counts as closed, which the waits for
  // opening and closing rely on.
  HWND popup = tessel::testing::FindProcessWindow(m_process.id, L"#32768");
  return popup != nullptr && ::IsWindowVisible(popup) ? popup : nullptr;
}

std::string TesselProgram::OpenMenu(int trayId) {
  return NotifyUntilTheMenuOpens(static_cast<WPARAM>(trayId), WM_RBUTTONUP);
}

std::string TesselProgram::OpenMenuFromKeyboard(int trayId, POINT anchor) {
  return NotifyUntilTheMenuOpens(MAKEWPARAM(anchor.x, anchor.y), MAKELPARAM(NIN_KEYSELECT, trayId));
}

std::string TesselProgram::NotifyUntilTheMenuOpens(WPARAM wParam, LPARAM lParam) {
  // With the menu already open nothing is posted and the call succeeds.
  if (Popup() != nullptr) return {};
  ::PostMessageW(m_tray, tessel::kTrayCallbackMessage, wParam, lParam);
  return m_wait([this] { return Popup() != nullptr; }, 5000) ? std::string() : "the tray menu did not open";
}

std::string TesselProgram::Choose(int position) {
  const HWND popup = Popup();
  if (popup == nullptr) return "the tray menu is not open";
  // Home first: the pointer may have put the selection anywhere.
  ::PostMessageW(popup, WM_KEYDOWN, VK_HOME, 0);
  // Positions count from 0: position 2 posts Home, Down, Down, Enter. Posted messages keep their
  // order, so no wait is needed between them.
  for (int i = 0; i < position; ++i) ::PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  ::PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  return m_wait([this] { return Popup() == nullptr; }, 5000) ? std::string() : "the tray menu did not close";
}

std::string TesselProgram::SelectFirst() {
  const HWND popup = Popup();
  if (popup == nullptr) return "the tray menu is not open";
  ::PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  // Returns without waiting, as the menu stays open and there is no closing to watch for.
  return {};
}

std::string TesselProgram::CloseMenu() {
  const HWND popup = Popup();
  // No open menu is a success here, unlike in Choose, so clean-up can call this at any time.
  if (popup == nullptr) return {};
  ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
  return m_wait([this] { return Popup() == nullptr; }, 5000) ? std::string() : "the tray menu did not close";
}

void TesselProgram::SessionChange(WPARAM event) const {
  ::PostMessageW(m_dialog, WM_WTSSESSION_CHANGE, event, static_cast<LPARAM>(::WTSGetActiveConsoleSessionId()));
}

void TesselProgram::Resume() const { ::PostMessageW(m_tray, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0); }

}  // namespace scenario::wine
