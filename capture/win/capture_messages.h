// Window names and the forwarded-block id of the capture window (messages and timers: capture_ids.h).
#pragma once

#include <windows.h>

#include "capture/capture_ids.h"

namespace huxel {

static_assert(WM_CAPTURE_FORWARD == WM_APP + 0xC9 && WM_CAPTURE_RECORD == WM_APP + 0xCA);

inline constexpr wchar_t kKeyboardWindowName[] = L"Huxel_DLL_Keyboard";
inline constexpr wchar_t kTouchPadWindowName[] = L"Huxel_DLL_TouchPad";

// dwData of the WM_COPYDATA that carries a forwarded data block.
inline constexpr ULONG_PTR kForwardCopyDataId = 24;

}  // namespace huxel
