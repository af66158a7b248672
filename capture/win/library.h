// The capture library's one instance per process and the Win32 pieces that act for it.
#pragma once

#include <windows.h>

#include "capture/capture_library.h"

namespace huxel {

CaptureLibrary& Library();
HINSTANCE LibraryInstance();

// "Huxel_GetKeyEvent", registered while the library loads.
extern const UINT KeyEventMessage;

LRESULT CALLBACK CaptureWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

inline HWND AsHwnd(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }
inline WindowHandle AsHandle(HWND hwnd) { return reinterpret_cast<WindowHandle>(hwnd); }

}  // namespace huxel
