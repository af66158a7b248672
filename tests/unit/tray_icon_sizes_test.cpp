// Which drawn picture of the tray icons each screen scale shows, and which messages re-check the scale.
#include <gtest/gtest.h>

#include "tray/icon_sizes.h"

namespace tessel {
namespace {

TEST(TrayIconSizes, EachScaleShowsItsOwnPictureOrTheNextLargerScaledDown) {
  struct Case {
    unsigned dpi;
    int size;
    int frame;
  };
  const Case cases[] = {
      {96, 16, 16},   // 100 %
      {120, 20, 20},  // 125 %
      {144, 24, 24},  // 150 %
      {168, 28, 28},  // 175 %
      {192, 32, 32},  // 200 %
      {0, 16, 16},    // no answer: 96
      {72, 12, 16},   // 75 %: shrunk, not enlarged
      {99, 17, 20},   // 16.5 rounds up, as MulDiv
      {98, 16, 16},   // 16.3 rounds down
      {108, 18, 20},  // 112.5 %
      {132, 22, 24},  // 137.5 %
      {180, 30, 32},  // 187.5 %
      {240, 40, 32},  // 250 %: larger than every picture, the largest enlarged
      {288, 48, 32},  // 300 %
  };
  for (const Case& c : cases) {
    const TrayIconChoice choice = ChooseTrayIcon(c.dpi);
    EXPECT_EQ(choice.size, c.size) << c.dpi << " DPI";
    EXPECT_EQ(choice.frame, c.frame) << c.dpi << " DPI";
    EXPECT_EQ(choice.Exact(), c.size == c.frame) << c.dpi << " DPI";
  }
}

TEST(TrayIconSizes, EveryDrawnPictureIsShownUnscaledAtItsOwnScale) {
  for (const int frame : kTrayIconFrames) {
    const auto dpi = static_cast<unsigned>(frame * 6);  // 16 px is 96 DPI
    EXPECT_EQ(SmallIconSize(dpi), frame);
    EXPECT_TRUE(ChooseTrayIcon(dpi).Exact()) << frame;
  }
}

TEST(TrayIconSizes, ADpiDisplayOrShellRestartMessageRechecksTheScale) {
  constexpr unsigned kShellRestartMessage = 0xC0F3;  // a registered message's number
  struct Case {
    unsigned message;
    unsigned taskbarCreated;
    bool rechecks;
  };
  const Case cases[] = {
      {0x02E0, kShellRestartMessage, true},                // WM_DPICHANGED
      {0x007E, kShellRestartMessage, true},                // WM_DISPLAYCHANGE
      {kShellRestartMessage, kShellRestartMessage, true},  // the shell restarted
      {0x001A, kShellRestartMessage, false},               // WM_SETTINGCHANGE
      {0x0218, kShellRestartMessage, false},               // WM_POWERBROADCAST
      {0x02E2, kShellRestartMessage, false},               // WM_DPICHANGED_BEFOREPARENT: children only
      {0, 0, false},                                       // no registered message: 0 is not it
  };
  for (const Case& c : cases) EXPECT_EQ(RechecksIconScale(c.message, c.taskbarCreated), c.rechecks) << c.message;
}

}  // namespace
}  // namespace tessel
