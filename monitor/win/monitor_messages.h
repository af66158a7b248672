// Private messages and timers of the monitor dialog.
#pragma once

#include <windows.h>

namespace huxel {

// Runs a piece of the monitor's work on the dialog's thread for a caller on another thread; lParam is
// the address of the work, which the dialog accepts only while that caller has it registered.
inline constexpr UINT WM_MONITOR_RUN = WM_APP + 0x100;

// Fits the lists' columns again after a change of scale, once the dialog manager has scaled the dialog,
// its controls and their fonts (it does that after the dialog's own handling of WM_DPICHANGED).
inline constexpr UINT WM_MONITOR_REFIT = WM_APP + 0x101;

// Puts the queued log rows into the list. A timer message comes only when the thread's queue is empty,
// so the rows never go before a key record; they show at most this late. Showing rows repaints the
// list, which costs the thread that also takes the key records about 20 ms under Wine (far less on
// Windows) at any number of rows, and a key that comes meanwhile waits: a quarter of a second still
// looks live to someone watching, and makes those waits rarer than ten times a second would.
inline constexpr UINT_PTR kLogFlushTimer = 1;
inline constexpr UINT kLogFlushDelayMs = 250;

}  // namespace huxel
