#include <gtest/gtest.h>

#include "tray/tray_icon_state.h"

namespace tessel {
namespace {

TEST(TrayIconState, ShownLostAndRemoved) {
  TrayIconState icon;
  EXPECT_TRUE(icon.Hidden() && icon.Removed());  // not added
  EXPECT_FALSE(icon.ShouldReAdd());
  EXPECT_FALSE(icon.ShouldAskShellToRemove(true));  // never added: nothing to ask

  icon.Added(false);  // the shell refused: still not added
  EXPECT_TRUE(icon.Hidden() && icon.Removed());

  icon.Added(true);  // shown
  EXPECT_FALSE(icon.Hidden() || icon.Removed());
  EXPECT_TRUE(icon.ShouldReAdd());
  icon.ReAdded(false);  // lost
  EXPECT_TRUE(icon.Hidden());
  EXPECT_FALSE(icon.Removed());
  EXPECT_FALSE(icon.ShouldReAdd());  // a lost icon is not re-added
  EXPECT_TRUE(icon.ShouldAskShellToRemove(true));
  EXPECT_FALSE(icon.ShouldAskShellToRemove(false));  // the notification area is not usable

  icon.RemoveAnswered(false);  // refused: flags as they were
  EXPECT_FALSE(icon.Removed());
  icon.RemoveAnswered(true);
  EXPECT_TRUE(icon.Hidden() && icon.Removed());
  EXPECT_FALSE(icon.ShouldReAdd());  // a removed icon does not come back
}

TEST(TrayIconState, DefaultItemChangesOnlyWhenDifferent) {
  TrayIconState icon;
  EXPECT_FALSE(icon.MarkDefaultItem(0));  // position 0 by position from the start
  EXPECT_TRUE(icon.MarkDefaultItem(1));
  EXPECT_FALSE(icon.MarkDefaultItem(1));
  EXPECT_EQ(icon.DefaultItem(), 1);
  EXPECT_TRUE(icon.DefaultByPosition());
}

TEST(TrayIconState, MouseNotifications) {
  struct Case {
    unsigned notified;
    bool mainWindow;
    unsigned event;
    IconNotifyAction expected;
  };
  const Case cases[] = {
      {131, true, kMouseRightButtonUp, IconNotifyAction::ShowMenu},
      {131, true, kMouseLeftButtonUp, IconNotifyAction::ShowMenu},
      {131, true, 0x00010000 | kMouseRightButtonUp, IconNotifyAction::ShowMenu},  // only the low word counts
      {131, true, 0x0204 /* right button down */, IconNotifyAction::AnswerOne},
      {131, true, 0x0203 /* left double click */, IconNotifyAction::AnswerOne},
      {131, true, 0x0200 /* mouse move */, IconNotifyAction::AnswerOne},
      {132, true, kMouseRightButtonUp, IconNotifyAction::AnswerZero},   // not our icon
      {131, false, kMouseRightButtonUp, IconNotifyAction::AnswerZero},  // no main window
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyIconNotify(131, c.notified, c.mainWindow, c.event), c.expected) << c.notified << " " << c.event;
  }
}

TEST(TrayIconState, OtherModeItemLosesItsCheckOnlyInMenu131) {
  EXPECT_EQ(ItemToUncheck(131, 0), 1);
  EXPECT_EQ(ItemToUncheck(131, 1), 0);
  EXPECT_EQ(ItemToUncheck(132, 0), std::nullopt);
}

}  // namespace
}  // namespace tessel
