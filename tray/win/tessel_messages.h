// Messages, commands and timers of the tray program.
#pragma once

#include <windows.h>

#include "contract/huxel_contract.h"
#include "tray/tray_messages.h"

namespace tessel {

// "Huxel_GetKeyEvent", registered during static initialisation (the capture library registers it too).
extern const UINT KeyEventMessage;
// "TaskbarCreated", sent by the shell when the taskbar is recreated.
extern const UINT TaskbarCreatedMessage;

inline constexpr UINT WM_TRAY_NOTIFY = kTrayCallbackMessage;
static_assert(WM_TRAY_NOTIFY == WM_APP + 10);

// Window classes of our hidden windows; tests find the windows by them.
inline constexpr wchar_t kOwnerWindowClass[] = L"TesselOwner";
inline constexpr wchar_t kTrayWindowClass[] = L"TesselTray";

}  // namespace tessel
