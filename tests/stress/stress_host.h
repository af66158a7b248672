// What the stress hosts share: the library bound as the tray program binds it, its parent window and
// the driver, its capture window, the shared pump.
#pragma once

#include <windows.h>

#include <cstdio>
#include <optional>

#include "sim/bench/wait_for_driver.h"
#include "sim/common/huxel_exports.h"
#include "sim/common/message_pump.h"
#include "sim/common/win_process.h"
#include "sim/driver/sim_driver_client.h"

namespace tessel::stress {

using sim::HuxelExports;

// The library's capture window in this process, if it exists.
inline HWND CaptureWindowOfThisProcess() {
  return tessel::testing::FindProcessWindow(::GetCurrentProcessId(), L"Huxel_DLL_Keyboard");
}

// The simulated driver with the plain keyboard present and nothing queued, the library loaded, and a
// hidden parent window of class `parentClass` served by `parentProc`; false (and a line on stderr) when
// the driver is not running or the library did not load. `library` is the one beside the program or a
// copy with a Huxel.ini of its own.
struct StressHost {
  std::optional<sim::SimDriver> driver;
  HuxelExports huxel;
  HWND parent = nullptr;

  bool Start(const wchar_t* parentClass, WNDPROC parentProc, const wchar_t* library = L"Huxel64.dll") {
    driver = bench::WaitForSimDriver();
    if (!driver || !driver->ClearAll() || !driver->SetPresent(false, true) || !huxel.Load(library)) {
      std::fprintf(stderr, "the simulated driver is not running or Huxel64.dll did not load\n");
      return false;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = parentProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = parentClass;
    ::RegisterClassW(&windowClass);
    parent =
        ::CreateWindowExW(0, parentClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
    return true;
  }
};

using tessel::testing::PumpFor;
using tessel::testing::PumpUntil;

}  // namespace tessel::stress
