// The tray icon's callback message, which tests and the simulated notebook post to click the icon,
// and the timer of the tray's hidden window. Portable: no <windows.h>.
#pragma once

namespace tessel {

// WM_APP + 10, sent by the shell to the tray's hidden window.
inline constexpr unsigned kTrayCallbackMessage = 0x8000 + 10;

// The tray's hidden window retries a refused re-add of the icon on this timer, as often as the
// start-up retries its first add.
inline constexpr unsigned kTrayRetryTimer = 1;
inline constexpr unsigned kTrayRetryMs = 1000;

// A shell restart, a display or a scale change comes in bursts (a shell crashing in a loop, a
// docking station): the tray's window re-adds and reloads its icon once, this long after the first
// of a burst.
inline constexpr unsigned kTrayShellChangeTimer = 2;
inline constexpr unsigned kTrayShellChangeMs = 250;

}  // namespace tessel
