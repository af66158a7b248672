// Idle-cost probe: a host that serves its messages for a while, with or without Huxel64.dll attached
// to the simulated driver, and prints the CPU seconds its process used meanwhile.
//   idle_host.exe SECONDS [--attach | --spin]   --spin busy-waits instead: shows that the measure works
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/common/huxel_exports.h"

namespace {

double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const bool attach = argc > 2 && std::strcmp(argv[2], "--attach") == 0;
  const bool spin = argc > 2 && std::strcmp(argv[2], "--spin") == 0;
  const HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (attach) {
    tessel::sim::HuxelExports huxel;
    if (!huxel.Load()) return 1;
    huxel.Init();
    huxel.SetParentHWND(parent);
  }
  const double start = CpuSeconds();
  const DWORD deadline = ::GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  for (DWORD now = ::GetTickCount(); now < deadline; now = ::GetTickCount()) {
    if (spin) continue;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, deadline - now, QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
  std::printf("%s: %.3f CPU seconds in %d s idle\n",
              attach ? "with the library attached"
              : spin ? "busy host (check)"
                     : "bare host",
              CpuSeconds() - start, seconds);
  return 0;
}
