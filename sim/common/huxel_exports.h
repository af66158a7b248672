// Huxel64.dll loaded by a test or benchmark host, its exports bound as the tray program binds them.
#pragma once

#include <windows.h>

namespace tessel::sim {

struct HuxelExports {
  HMODULE module = nullptr;
  void (*Init)() = nullptr;
  void (*Close)() = nullptr;
  void (*SetParentHWND)(HWND) = nullptr;
  void (*SetFunctionKeyMode)(int) = nullptr;
  void (*SetParentWindow)(HWND) = nullptr;  // the touch-pad host's attach; only some hosts use it

  // The library beside the program, or the copy at `path` (with a Huxel.ini of its own next to it).
  bool Load(const wchar_t* path = L"Huxel64.dll") {
    module = ::LoadLibraryW(path);
    if (module == nullptr) return false;
    const auto bind = [this](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(module, name)); };
    Init = reinterpret_cast<void (*)()>(bind("Huxel_Init"));
    Close = reinterpret_cast<void (*)()>(bind("Huxel_Close"));
    SetParentHWND = reinterpret_cast<void (*)(HWND)>(bind("Huxel_SetParentHWND"));
    SetFunctionKeyMode = reinterpret_cast<void (*)(int)>(bind("Huxel_SetFunctionKeyMode"));
    SetParentWindow = reinterpret_cast<void (*)(HWND)>(bind("Huxel_SetParentWindow"));
    return Init != nullptr && Close != nullptr && SetParentHWND != nullptr && SetFunctionKeyMode != nullptr;
  }
};

}  // namespace tessel::sim
