// Tessel.exe started by a test: waits for its start-up, ends it through its dialog afterwards.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/common/win_process.h"

namespace tessel::testing {

using namespace std::chrono_literals;

inline std::wstring TesselExe() { return BinFolder() + L"Tessel.exe"; }

inline HWND MainDialogOf(DWORD pid) { return FindProcessWindow(pid, L"#32770", L"Tessel"); }
inline HWND TrayWindowOf(DWORD pid) { return FindProcessWindow(pid, L"TesselTray"); }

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
