// A window handle as the portable library holds it, and back.
#pragma once

#include <windows.h>

#include "capture/capture_library.h"

namespace huxel {

inline HWND AsHwnd(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }
inline WindowHandle AsHandle(HWND hwnd) { return reinterpret_cast<WindowHandle>(hwnd); }

}  // namespace huxel
