// The tray icon's callback message, which tests and the simulated notebook post to click the icon.
// Portable: no <windows.h>.
#pragma once

namespace tessel {

// WM_APP + 10, sent by the shell to the tray's hidden window.
inline constexpr unsigned kTrayCallbackMessage = 0x8000 + 10;

}  // namespace tessel
