// What the stress hosts share: the library bound as the tray program binds it, its capture window, a pump.
#pragma once

#include <windows.h>

#include "sim/common/huxel_exports.h"

namespace tessel::stress {

using sim::HuxelExports;

// The library's capture window in this process, if it exists.
inline HWND CaptureWindowOfThisProcess() {
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, L"Huxel_DLL_Keyboard", nullptr)) != nullptr) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process == ::GetCurrentProcessId()) return window;
  }
  return nullptr;
}

// Serves this thread's messages until `done` holds or `timeoutMs` passed without it.
template <typename Done>
bool PumpUntil(Done done, DWORD timeoutMs) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    if (done()) return true;
    const DWORD spent = ::GetTickCount() - start;
    if (spent >= timeoutMs) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - spent < 20 ? timeoutMs - spent : 20, QS_ALLINPUT);
  }
}

}  // namespace tessel::stress
