// Tessel.exe started by a test: waits for its start-up, ends it through its dialog afterwards.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "sim/common/notebook_logs.h"
#include "sim/common/win_process.h"

namespace tessel::testing {

using namespace std::chrono_literals;

inline std::wstring TesselExe() { return BinFolder() + L"Tessel.exe"; }

// The main dialog: the dialog of the process that carries the template's placeholder text (its
// message boxes are dialogs with the same caption).
inline HWND MainDialogOf(DWORD pid) {
  HWND hwnd = nullptr;
  while ((hwnd = ::FindWindowExW(nullptr, hwnd, L"#32770", L"Tessel")) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (owner == pid && ::GetDlgItem(hwnd, IDC_DIALOG_PLACEHOLDER) != nullptr) return hwnd;
  }
  return nullptr;
}
inline HWND TrayWindowOf(DWORD pid) { return FindProcessWindow(pid, L"TesselTray"); }

inline std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  ::GetWindowTextW(window, text, 256);
  return text;
}

// A message box of the process on the screen: its caption and its text.
struct MessageBoxSeen {
  HWND window = nullptr;
  std::wstring caption;
  std::wstring text;
};

inline std::optional<MessageBoxSeen> WaitForMessageBox(DWORD pid, std::chrono::milliseconds timeout) {
  const HWND box = WaitForWindow(
      [pid] {
        HWND hwnd = nullptr;
        while ((hwnd = ::FindWindowExW(nullptr, hwnd, L"#32770", nullptr)) != nullptr) {
          DWORD owner = 0;
          ::GetWindowThreadProcessId(hwnd, &owner);
          if (owner == pid && ::IsWindowVisible(hwnd) != FALSE && ::GetDlgItem(hwnd, IDC_DIALOG_PLACEHOLDER) == nullptr)
            return hwnd;
        }
        return HWND{nullptr};
      },
      timeout);
  if (box == nullptr) return std::nullopt;
  // A message box's text is its static control 0xFFFF.
  return MessageBoxSeen{box, TextOf(box), TextOf(::GetDlgItem(box, 0xFFFF))};
}

// Presses the box's OK button and waits until the box is gone.
inline bool Dismiss(HWND box) {
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, IDOK)));
  return WaitForWindow([box] { return ::IsWindow(box) != FALSE ? HWND{nullptr} : ::GetDesktopWindow(); }, 10s) !=
         nullptr;
}

using Writes = std::vector<std::string>;
inline const Writes kApplySpecialMode = {"5: 03 A0 FA", "2: 01", "5: 22 0E 77", "4: 22 0E"};
inline const Writes kApplyStandardMode = {"5: 03 A0 FA", "2: 01", "5: 22 0E 66", "4: 22 0E"};

// Reads the firmware log until `count` more blocks arrived (or the time-out passed), then 300 ms
// longer, so that a block too many is seen too.
inline Writes NextWrites(std::size_t& from, std::size_t count, std::chrono::milliseconds timeout = 10s) {
  Writes writes;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (writes.size() < count && std::chrono::steady_clock::now() < deadline) {
    ::Sleep(20);
    const auto more = FirmwareWrites(from);
    writes.insert(writes.end(), more.begin(), more.end());
  }
  ::Sleep(300);
  const auto late = FirmwareWrites(from);
  writes.insert(writes.end(), late.begin(), late.end());
  return writes;
}

// Polls until `done` holds or the time-out passes.
template <typename Condition>
bool Eventually(Condition done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::Sleep(50);
  }
  return true;
}

// A running Tessel whose tray icon exists, ended through its dialog (WM_CLOSE) when the test ends.
class RunningTessel {
 public:
  explicit RunningTessel(const std::wstring& exe = TesselExe(), const std::wstring& folder = L"",
                         const std::vector<std::wstring>& environment = {})
      : m_process(Start(exe, L"", folder, environment)) {
    m_tray = WaitForWindow([this] { return TrayWindowOf(m_process.id); }, 30s);
    m_dialog = WaitForWindow([this] { return MainDialogOf(m_process.id); }, 30s);
  }
  RunningTessel(const RunningTessel&) = delete;
  RunningTessel& operator=(const RunningTessel&) = delete;
  ~RunningTessel() { End(); }

  DWORD End() {
    if (!m_process.Running()) return m_process.Wait(0ms);
    if (m_dialog != nullptr) ::PostMessageW(m_dialog, WM_CLOSE, 0, 0);
    const DWORD code = m_process.Wait(15s);
    if (code == STILL_ACTIVE) ::TerminateProcess(m_process.handle.get(), 1);
    return code;
  }

  const Process& process() const { return m_process; }
  HWND dialog() const { return m_dialog; }
  HWND tray() const { return m_tray; }

 private:
  Process m_process;
  HWND m_dialog = nullptr;
  HWND m_tray = nullptr;
};

}  // namespace tessel::testing
