// The end of the main dialog: closed (an installer's restart manager closes it too) or with the session.
#include <gtest/gtest.h>

#include "tessel_fakes.h"
#include "tray/tessel_controller.h"

namespace tessel {
namespace {

using Calls = std::vector<std::string>;
using Started = testing::StartedDialog;

// The library's release reaches the driver first; the repeats and the icon follow; the firmware and
// the mode file are left as they are.
TEST(ProgramEnd, ClosesTheLibraryThenStopsTheRepeatsThenRemovesTheIcon) {
  for (const bool firmware : {true, false}) {
    SCOPED_TRACE(firmware ? "with firmware" : "without firmware");
    Started s(firmware);
    s.dlg.OnKeyEvent(0x3E, 1);  // hot key 5 held: its repeat runs
    s.ports.calls.clear();
    s.dlg.OnEnd();
    EXPECT_EQ(s.ports.calls, (Calls{"Huxel.Close", "KillTimer 5", "KillTimer 6", "Tray.Remove"}));
  }
}

// WM_ENDSESSION and then WM_CLOSE, or a close while the session ends: one release, one removal.
TEST(ProgramEnd, OnlyTheFirstEndActs) {
  Started s;
  s.dlg.OnEnd();
  s.ports.calls.clear();
  s.dlg.OnEnd();
  EXPECT_TRUE(s.ports.calls.empty());
}

// A console disconnect closed the library already; the end still closes it (a second close sends
// nothing to the driver) and removes the icon.
TEST(ProgramEnd, AfterAConsoleDisconnectStillRemovesTheIcon) {
  Started s;
  s.dlg.OnSessionChange(kConsoleDisconnect);
  s.ports.calls.clear();
  s.dlg.OnEnd();
  EXPECT_EQ(s.ports.calls, (Calls{"Huxel.Close", "KillTimer 5", "KillTimer 6", "Tray.Remove"}));
}

}  // namespace
}  // namespace tessel
