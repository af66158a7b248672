// Huxel64.dll loaded by a stress host, its exports bound as the tray program binds them.
#pragma once

#include <windows.h>

namespace tessel::stress {

struct HuxelExports {
  void (*Init)() = nullptr;
  void (*Close)() = nullptr;
  void (*SetParentHWND)(HWND) = nullptr;
  void (*SetFunctionKeyMode)(int) = nullptr;

  bool Load() {
    const HMODULE module = ::LoadLibraryW(L"Huxel64.dll");
    if (module == nullptr) return false;
    const auto bind = [module](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(module, name)); };
    Init = reinterpret_cast<void (*)()>(bind("Huxel_Init"));
    Close = reinterpret_cast<void (*)()>(bind("Huxel_Close"));
    SetParentHWND = reinterpret_cast<void (*)(HWND)>(bind("Huxel_SetParentHWND"));
    SetFunctionKeyMode = reinterpret_cast<void (*)(int)>(bind("Huxel_SetFunctionKeyMode"));
    return Init != nullptr && Close != nullptr && SetParentHWND != nullptr && SetFunctionKeyMode != nullptr;
  }
};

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
