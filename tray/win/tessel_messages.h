// Messages, commands and timers of the tray program.
#pragma once

#include <windows.h>

#include "contract/huxel_contract.h"
#include "tray/tray_messages.h"

namespace tessel {

inline constexpr UINT WM_TRAY_NOTIFY = kTrayCallbackMessage;
static_assert(WM_TRAY_NOTIFY == WM_APP + 10);

// Window classes of our hidden windows; tests find the windows by them.
inline constexpr wchar_t kOwnerWindowClass[] = L"TesselOwner";
inline constexpr wchar_t kTrayWindowClass[] = L"TesselTray";

}  // namespace tessel
