/*
 * Turns a screen DPI into a small-icon size and the drawn picture for it, and tells which window
 * messages call for doing so again.
 */
#include "tray/icon_sizes.h"

#include <algorithm>

namespace tessel {

int SmallIconSize(unsigned dpi) {
  constexpr unsigned kSmallIconAt96 = 16;
  if (dpi == 0) dpi = kDefaultDpi;
  // Half a pixel and more rounds up, as MulDiv does.
  return static_cast<int>((kSmallIconAt96 * dpi + kDefaultDpi / 2) / kDefaultDpi);
}

TrayIconChoice ChooseTrayIcon(unsigned dpi) {
  const int size = SmallIconSize(dpi);
  // Frames ascend, so the first match is the nearest: 110 DPI gives size 18, frame 20.
  const auto* larger =
      std::find_if(kTrayIconFrames.begin(), kTrayIconFrames.end(), [size](int f) { return f >= size; });
  return {size, larger != kTrayIconFrames.end() ? *larger : kTrayIconFrames.back()};
}

bool RechecksIconScale(unsigned message, unsigned taskbarCreated) {
  return message == kMessageDpiChanged || message == kMessageDisplayChange ||
         (taskbarCreated != 0 && message == taskbarCreated);
}

}  // namespace tessel
