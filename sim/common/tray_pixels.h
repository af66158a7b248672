// What Wine's own notification area shows, read from the screen: Wine draws each icon into a child
// window of its "Wine System Tray" window (no desktop tray on Xvfb). And what its shell holds.
#pragma once

#include <windows.h>

#include <vector>

namespace tessel::testing {

struct ShownTrayIcon {
  HWND window;
  int pixels;     // of the icon's window
  int redPixels;  // strong red: the stroke that crosses out the standard mode's icon
};

// The icons of Wine's tray window, in its order; empty when the tray window is hidden or missing.
std::vector<ShownTrayIcon> ShownTrayIcons();

// How many shown icons carry the red stroke of icon 130 (standard F1-F12 mode).
int CrossedOutTrayIcons();

// Asks the shell whether it has the icon of `window` and `id`: an empty modify succeeds only for an
// icon it has.
bool ShellHasIcon(HWND window, UINT id);
// Deletes that icon behind its program's back, as a restarted shell has lost it.
bool ShellForgetsIcon(HWND window, UINT id);

}  // namespace tessel::testing
