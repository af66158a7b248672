// Which picture of the tray icons is shown at a screen scale. The notification area shows small icons,
// 16 pixels at 96 DPI and proportionally more at higher scales; each common scale has a picture drawn
// for its own pixel grid (resources/make_icons.py), since a scaled picture smears its strokes.
#pragma once

#include <array>

namespace tessel {

inline constexpr unsigned kDefaultDpi = 96;

// The tray pictures drawn into icons 129 and 130: 100, 125, 150, 175 and 200 % scaling.
inline constexpr std::array<int, 5> kTrayIconFrames{16, 20, 24, 28, 32};

// The small-icon size at `dpi`, rounded as the system rounds it (16 * dpi / 96); 0 counts as 96.
[[nodiscard]] int SmallIconSize(unsigned dpi);

struct TrayIconChoice {
  int size;   // pixels square, the small-icon size
  int frame;  // the drawn picture it comes from
  [[nodiscard]] bool Exact() const { return size == frame; }
};

// The picture for `dpi`: its own when one is drawn; otherwise the next larger one scaled down (a picture
// shrunk keeps more of its detail than one enlarged), or the largest when none is larger.
[[nodiscard]] TrayIconChoice ChooseTrayIcon(unsigned dpi);

// The messages after which the taskbar's scale may be another: a DPI change (WM_DPICHANGED), a display
// change (WM_DISPLAYCHANGE) and the shell's restart ("TaskbarCreated", registered at run time).
inline constexpr unsigned kMessageDpiChanged = 0x02E0;
inline constexpr unsigned kMessageDisplayChange = 0x007E;
[[nodiscard]] bool RechecksIconScale(unsigned message, unsigned taskbarCreated);

}  // namespace tessel
