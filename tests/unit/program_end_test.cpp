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

// A session's end releases without ending the process, and messages queued before the end still
// arrive: none of them may attach the library again, apply a mode or start a repeat, so the release
// stays the driver's last mode request and no hot key repeats with its release lost.
TEST(ProgramEnd, AfterTheEndNothingStartsAgain) {
  struct Case {
    const char* name;
    bool firmware;
    void (*event)(TesselController&);
  };
  const Case cases[] = {
      {"hot key 5 pressed", true, [](TesselController& c) { c.OnKeyEvent(0x3E, 1); }},
      {"hot key 1 pressed", true, [](TesselController& c) { c.OnKeyEvent(0x3A, 1); }},
      {"a tick of hot key 6's repeat", true, [](TesselController& c) { c.OnTimer(kHotKey6Timer); }},
      {"console connect", true, [](TesselController& c) { c.OnSessionChange(kConsoleConnect); }},
      {"console disconnect", true, [](TesselController& c) { c.OnSessionChange(kConsoleDisconnect); }},
      {"resume from sleep", true, [](TesselController& c) { c.ApplySavedMode(); }},
      {"resume from sleep without firmware", false, [](TesselController& c) { c.ApplySavedMode(); }},
      {"menu: special mode", true, [](TesselController& c) { c.OnCommand(ID_MODE_SPECIAL); }},
      {"menu: standard mode", true, [](TesselController& c) { c.OnCommand(ID_MODE_STANDARD); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Started running(c.firmware);
    c.event(running.dlg);
    EXPECT_NE(running.ports.calls, Calls{}) << "the event does nothing even before the end";

    Started ended(c.firmware);
    ended.dlg.OnEnd();
    EXPECT_TRUE(ended.dlg.Ended());
    ended.ports.calls.clear();
    c.event(ended.dlg);
    EXPECT_EQ(ended.ports.calls, Calls{});
  }
}

}  // namespace
}  // namespace tessel
