// The simulated driver is a service that Wine starts with the session; a program started at once may
// come before it. Waits for its control device.
#pragma once

#include <windows.h>

#include <optional>

#include "sim/driver/sim_driver_client.h"

namespace tessel::bench {

inline std::optional<sim::SimDriver> WaitForSimDriver(DWORD timeoutMs = 30000) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    if (auto driver = sim::SimDriver::Open()) return driver;
    if (::GetTickCount() - start > timeoutMs) return std::nullopt;
    ::Sleep(100);
  }
}

}  // namespace tessel::bench
