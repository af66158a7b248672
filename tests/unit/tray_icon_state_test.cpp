#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
  EXPECT_TRUE(icon.Lost());
  EXPECT_TRUE(icon.ShouldReAdd());  // a lost icon is tried again
  EXPECT_TRUE(icon.ShouldAskShellToRemove(true));
  EXPECT_FALSE(icon.ShouldAskShellToRemove(false));  // the notification area is not usable

  icon.RemoveAnswered(false);  // refused: flags as they were
  EXPECT_FALSE(icon.Removed());
  icon.RemoveAnswered(true);
  EXPECT_TRUE(icon.Hidden() && icon.Removed());
  EXPECT_FALSE(icon.Lost());
  EXPECT_FALSE(icon.ShouldReAdd());  // a removed icon does not come back
}

// The shell's answers to a re-add of a shown icon: a modify that finds the icon ends it, an add
// follows only when the modify was refused, and the icon is lost only when both were refused.
TEST(TrayIconState, ReAddModifiesFirstAndAddsOnlyWhenTheIconIsGone) {
  struct Case {
    const char* situation;
    bool modifyAnswer;
    bool addAnswer;
    std::vector<std::string> calls;
    bool lost;
  };
  const Case cases[] = {
      {"work area changed, icon still there", true, false, {"modify"}, false},
      {"taskbar restarted, icon gone", false, true, {"modify", "add"}, false},
      {"shell refuses both", false, false, {"modify", "add"}, true},
  };
  for (const auto& c : cases) {
    TrayIconState icon;
    icon.Added(true);
    std::vector<std::string> calls;
    icon.ReAdd(
        [&] {
          calls.emplace_back("modify");
          return c.modifyAnswer;
        },
        [&] {
          calls.emplace_back("add");
          return c.addAnswer;
        });
    EXPECT_EQ(calls, c.calls) << c.situation;
    EXPECT_EQ(icon.Hidden(), c.lost) << c.situation;
    EXPECT_FALSE(icon.Removed()) << c.situation;
    EXPECT_EQ(icon.Lost(), c.lost) << c.situation;
    EXPECT_TRUE(icon.ShouldReAdd()) << c.situation;  // shown, or lost and tried again
  }
}

// The next chance after a re-add: a work-area change followed by a taskbar restart brings the icon
// back; a removed or never added icon is not tried.
TEST(TrayIconState, ShownIconSurvivesAWorkAreaChangeAndThenATaskbarRestart) {
  TrayIconState icon;
  icon.Added(true);
  bool present = true;  // the shell's own list
  int adds = 0;
  const auto modify = [&] { return present; };
  const auto add = [&] {
    ++adds;
    if (present) return false;  // the shell refuses an icon it already has
    present = true;
    return true;
  };
  icon.ReAdd(modify, add);  // work area changed
  EXPECT_EQ(adds, 0);
  EXPECT_FALSE(icon.Hidden());
  present = false;  // the taskbar restarts without icons
  icon.ReAdd(modify, add);
  EXPECT_EQ(adds, 1);
  EXPECT_TRUE(present);
  EXPECT_FALSE(icon.Hidden());

  // A removed icon is not tried; a lost one is.
  for (const bool removed : {false, true}) {
    TrayIconState other;
    other.Added(true);
    if (removed) {
      other.RemoveAnswered(true);
    } else {
      other.ReAdded(false);  // lost
    }
    bool asked = false;
    other.ReAdd(
        [&] {
          asked = true;
          return true;
        },
        [&] {
          asked = true;
          return true;
        });
    EXPECT_EQ(asked, !removed) << (removed ? "removed" : "lost");
    EXPECT_EQ(other.Hidden(), removed);
  }
  TrayIconState never;
  bool asked = false;
  never.ReAdd([&] { return asked = true; }, [&] { return asked = true; });
  EXPECT_FALSE(asked);
}

// The retry timer runs exactly while the icon is lost: started by the first refused re-add, left alone
// by later refusals (another restart, the timer's own ticks), stopped once the shell takes the icon or
// the program removes it.
TEST(TrayIconState, RetryTimerRunsWhileTheIconIsLost) {
  struct Step {
    const char* what;
    bool shellTakes;  // modify and add answer alike
    bool remove;      // the program removes the icon instead of a re-add
    RetryTimer timer;
    bool lost;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"refused, retried, taken",
       {{"taskbar restart refused", false, false, RetryTimer::Start, true},
        {"tick refused", false, false, RetryTimer::Leave, true},
        {"another restart refused", false, false, RetryTimer::Leave, true},
        {"tick taken", true, false, RetryTimer::Stop, false},
        {"tick after the stop", true, false, RetryTimer::Leave, false}}},
      {"a restart takes it during the retries",
       {{"work area refused", false, false, RetryTimer::Start, true},
        {"taskbar restart taken", true, false, RetryTimer::Stop, false}}},
      {"a shown icon's re-add", {{"work area taken", true, false, RetryTimer::Leave, false}}},
      {"removed while lost",
       {{"taskbar restart refused", false, false, RetryTimer::Start, true},
        {"the program removes it", true, true, RetryTimer::Stop, false},
        {"a late tick", true, false, RetryTimer::Leave, false}}},
      {"lost again after being taken",
       {{"refused", false, false, RetryTimer::Start, true},
        {"taken", true, false, RetryTimer::Stop, false},
        {"refused again", false, false, RetryTimer::Start, true}}},
      {"the shell refuses the removal of a lost icon",
       {{"taskbar restart refused", false, false, RetryTimer::Start, true},
        {"the program removes it, refused", false, true, RetryTimer::Stop, true},
        {"a late tick", true, false, RetryTimer::Leave, true},
        {"another taskbar restart", true, false, RetryTimer::Leave, true}}},
  };
  for (const auto& c : cases) {
    TrayIconState icon;
    icon.Added(true);
    for (const auto& step : c.steps) {
      SCOPED_TRACE(std::string(c.name) + ": " + step.what);
      const auto answer = [&] { return step.shellTakes; };
      const RetryTimer timer = step.remove ? icon.RemoveAnswered(step.shellTakes) : icon.ReAdd(answer, answer);
      EXPECT_EQ(timer, step.timer);
      EXPECT_EQ(icon.Lost(), step.lost);
    }
  }
}

// The tray's end stops the retries whatever happens to the delete: the shell refuses it, or it is not
// asked at all (no usable notification area). Nothing is re-added afterwards, so a late tick or a
// restarted taskbar cannot bring the icon back once the capture library is closed.
TEST(TrayIconState, TheEndStopsTheRetriesWhateverTheShellAnswers) {
  struct Case {
    const char* name;
    bool enabled;
    bool deleteAnswer;
    bool shellAsked;
  };
  const Case cases[] = {
      {"delete accepted", true, true, true},
      {"delete refused", true, false, true},
      {"no notification area to ask", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrayIconState icon;
    icon.Added(true);
    ASSERT_EQ(icon.ReAdd([] { return false; }, [] { return false; }), RetryTimer::Start);  // lost, retrying
    bool asked = false;
    EXPECT_EQ(icon.Remove(c.enabled,
                          [&] {
                            asked = true;
                            return c.deleteAnswer;
                          }),
              RetryTimer::Stop);
    EXPECT_EQ(asked, c.shellAsked);
    EXPECT_EQ(icon.Removed(), c.deleteAnswer);
    EXPECT_FALSE(icon.ShouldReAdd());
    bool reAddTried = false;
    const auto tried = [&] {
      reAddTried = true;
      return true;
    };
    EXPECT_EQ(icon.ReAdd(tried, tried), RetryTimer::Leave);  // the retry timer's late tick
    EXPECT_FALSE(reAddTried);
    // A refused delete is asked again (the tray object's own end), and still starts nothing.
    EXPECT_EQ(icon.ShouldAskShellToRemove(c.enabled), c.enabled && !c.deleteAnswer);
    EXPECT_EQ(icon.Remove(c.enabled, [] { return true; }), RetryTimer::Leave);
  }
}

// A never added icon and one added at once start no timer.
TEST(TrayIconState, FirstAddStartsNoRetryTimer) {
  TrayIconState icon;
  icon.Added(false);
  EXPECT_FALSE(icon.Lost());
  EXPECT_EQ(icon.ReAdd([] { return false; }, [] { return false; }), RetryTimer::Leave);
  EXPECT_EQ(icon.RemoveAnswered(false), RetryTimer::Leave);
  icon.Added(true);
  EXPECT_EQ(icon.ReAdd([] { return true; }, [] { return false; }), RetryTimer::Leave);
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

// Version-4 parameters as the shell builds them: the anchor in wParam, event and icon in lParam.
constexpr std::uintptr_t Anchor(int x, int y) {
  return (static_cast<std::uintptr_t>(static_cast<std::uint16_t>(y)) << 16) | static_cast<std::uint16_t>(x);
}
constexpr std::uintptr_t Version4(unsigned event, unsigned id) { return (std::uintptr_t{id} << 16) | event; }

TEST(IconNotify, ReadsBothFormsOfTheCallback) {
  struct Case {
    const char* form;
    std::uintptr_t wParam;
    std::uintptr_t lParam;
    bool version4;
    std::uintptr_t id;
    unsigned event;
    int x;
    int y;
  };
  const Case cases[] = {
      {"version 4, keyboard", Anchor(1800, 1050), Version4(kNotifyKeySelect, 131), true, 131, kNotifyKeySelect, 1800,
       1050},
      {"version 4, left of the primary monitor", Anchor(-300, -20), Version4(kContextMenu, 131), true, 131,
       kContextMenu, -300, -20},
      {"version 0", 131, kMouseRightButtonUp, false, 131, kMouseRightButtonUp, 0, 0},
      {"version 0, only the low word of the event", 131, 0x00010000 | kMouseLeftButtonUp, false, 131,
       kMouseLeftButtonUp, 0, 0},
      {"version 0 of another icon", 132, kMouseRightButtonUp, false, 132, kMouseRightButtonUp, 0, 0},
      {"version 4 of another icon reads as version 0", Anchor(5, 6), Version4(kNotifySelect, 132), false, Anchor(5, 6),
       kNotifySelect, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    const IconNotify read = ReadIconNotify(131, c.wParam, c.lParam);
    EXPECT_EQ(read.version4, c.version4);
    EXPECT_EQ(read.id, c.id);
    EXPECT_EQ(read.event, c.event);
    EXPECT_EQ(read.anchorX, c.x);
    EXPECT_EQ(read.anchorY, c.y);
  }
}

struct Notification {
  std::uintptr_t wParam;
  std::uintptr_t lParam;
};
constexpr IconNotifyDecision kNothing{IconNotifyAction::AnswerOne};
constexpr IconNotifyDecision kAtCursor{IconNotifyAction::ShowMenu, MenuPlace::Cursor};
constexpr IconNotifyDecision AtAnchor(int x, int y) { return {IconNotifyAction::ShowMenu, MenuPlace::Anchor, x, y}; }

// Each sequence as a shell sends it for one gesture, from a fresh state; the menu closes without a
// choice after each menu shown. A click reported twice (its release, then NIN_SELECT or WM_CONTEXTMENU)
// opens one menu, at the cursor; a keyboard request opens it at the icon's anchor.
TEST(IconMenuRules, WhichNotificationOpensTheMenuAndWhere) {
  constexpr unsigned kDown = 0x0204;  // WM_RBUTTONDOWN
  constexpr unsigned kMove = 0x0200;  // WM_MOUSEMOVE
  constexpr unsigned kDouble = 0x0203;
  const auto at = Anchor(700, 580);
  struct Case {
    const char* gesture;
    std::vector<Notification> sent;
    std::vector<IconNotifyDecision> expected;
  };
  const Case cases[] = {
      {"version 4 right click",
       {{at, Version4(kDown, 131)}, {at, Version4(kMouseRightButtonUp, 131)}, {at, Version4(kContextMenu, 131)}},
       {kNothing, kNothing, kAtCursor}},
      {"version 4 left click",
       {{at, Version4(kMouseLeftButtonUp, 131)}, {at, Version4(kNotifySelect, 131)}},
       {kNothing, kAtCursor}},
      {"version 4 Enter or Space", {{at, Version4(kNotifyKeySelect, 131)}}, {AtAnchor(700, 580)}},
      {"version 4 Shift+F10 or the menu key", {{at, Version4(kContextMenu, 131)}}, {AtAnchor(700, 580)}},
      {"version 4 context menu after a move, not a release",
       {{at, Version4(kMove, 131)}, {at, Version4(kContextMenu, 131)}},
       {kNothing, AtAnchor(700, 580)}},
      {"version 4 select after the other button's release",
       {{at, Version4(kMouseRightButtonUp, 131)}, {at, Version4(kNotifySelect, 131)}},
       {kNothing, AtAnchor(700, 580)}},
      {"version 4 double click", {{at, Version4(kDouble, 131)}}, {kNothing}},
      {"version 0 right click", {{131, kDown}, {131, kMouseRightButtonUp}}, {kNothing, kAtCursor}},
      {"version 0 left click", {{131, kMouseLeftButtonUp}}, {kAtCursor}},
      {"version 0 double click and move", {{131, kDouble}, {131, kMove}}, {kNothing, kNothing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gesture);
    IconMenuRules rules;
    std::vector<IconNotifyDecision> decided;
    for (const Notification& n : c.sent) {
      decided.push_back(rules.OnNotify(131, true, n.wParam, n.lParam));
      if (decided.back().action == IconNotifyAction::ShowMenu) rules.MenuClosed();
    }
    EXPECT_EQ(decided, c.expected);
  }
}

TEST(IconMenuRules, OtherIconsAndAMissingMainWindowAreAnsweredZero) {
  IconMenuRules rules;
  const IconNotifyDecision zero{IconNotifyAction::AnswerZero};
  EXPECT_EQ(rules.OnNotify(131, true, 132, kMouseRightButtonUp), zero);
  EXPECT_EQ(rules.OnNotify(131, true, Anchor(1, 1), Version4(kNotifyKeySelect, 132)), zero);
  EXPECT_EQ(rules.OnNotify(131, true, 0x100000083ULL, kMouseRightButtonUp), zero);  // not cut to 131
  EXPECT_EQ(rules.OnNotify(131, false, Anchor(1, 1), Version4(kNotifyKeySelect, 131)), zero);
  EXPECT_EQ(rules.OnNotify(131, false, 131, kMouseRightButtonUp), zero);
  EXPECT_FALSE(rules.MenuOpen());
}

// While the menu's own loop runs, the shell's next reports arrive in it: a second report of one key
// (Enter may come twice) or both forms of one click open no second menu. Once the menu closed, the
// next request opens one again.
TEST(IconMenuRules, NoSecondMenuWhileOneIsOpen) {
  IconMenuRules rules;
  const auto at = Anchor(40, 50);
  EXPECT_EQ(rules.OnNotify(131, true, 131, kMouseRightButtonUp), kAtCursor);
  EXPECT_TRUE(rules.MenuOpen());
  EXPECT_EQ(rules.OnNotify(131, true, 131, kMouseLeftButtonUp), kNothing);
  EXPECT_EQ(rules.OnNotify(131, true, at, Version4(kNotifyKeySelect, 131)), kNothing);
  EXPECT_EQ(rules.OnNotify(131, true, at, Version4(kContextMenu, 131)), kNothing);
  rules.MenuClosed();
  EXPECT_FALSE(rules.MenuOpen());
  EXPECT_EQ(rules.OnNotify(131, true, at, Version4(kNotifyKeySelect, 131)), AtAnchor(40, 50));
}

// Where the keyboard focus goes when the menu closes: back to the notification area after a menu the
// keyboard opened, whether an item was chosen or Esc left it; left alone after a menu the mouse opened
// (a click elsewhere closes it, and that window keeps the focus).
TEST(IconMenuRules, FocusGoesBackToTheNotificationAreaOnlyAfterAKeyboardMenu) {
  const auto at = Anchor(300, 200);
  struct Case {
    const char* opened;
    std::vector<Notification> sent;
    bool focusBack;
  };
  const Case cases[] = {
      {"version 0 click", {{131, kMouseRightButtonUp}}, false},
      {"version 4 right click", {{at, Version4(kMouseRightButtonUp, 131)}, {at, Version4(kContextMenu, 131)}}, false},
      {"version 4 left click", {{at, Version4(kMouseLeftButtonUp, 131)}, {at, Version4(kNotifySelect, 131)}}, false},
      {"Enter or Space", {{at, Version4(kNotifyKeySelect, 131)}}, true},
      {"Shift+F10 or the menu key", {{at, Version4(kContextMenu, 131)}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    IconMenuRules rules;
    IconNotifyDecision last;
    for (const Notification& n : c.sent) last = rules.OnNotify(131, true, n.wParam, n.lParam);
    ASSERT_EQ(last.action, IconNotifyAction::ShowMenu);
    EXPECT_EQ(rules.MenuClosed(), c.focusBack);
    // The answer belongs to the menu that closed, not to the next one.
    EXPECT_EQ(rules.OnNotify(131, true, 131, kMouseLeftButtonUp), kAtCursor);
    EXPECT_FALSE(rules.MenuClosed());
  }
}

TEST(TrayIconState, HighContrastKeepsTheSchemesMenuBackground) {
  EXPECT_TRUE(ForcesWhiteMenuBackground(false));
  EXPECT_FALSE(ForcesWhiteMenuBackground(true));
}

// A version-4 right-button release that arrives while the menu is open belongs to no follow-up: once
// the menu closed without a choice, the next Shift+F10 opens the menu at the icon's anchor, not at the
// pointer as if it were that release's WM_CONTEXTMENU.
TEST(IconMenuRules, AReleaseSeenWhileTheMenuIsOpenIsForgottenWhenItCloses) {
  IconMenuRules rules;
  const auto at = Anchor(640, 470);
  EXPECT_EQ(rules.OnNotify(131, true, at, Version4(kNotifyKeySelect, 131)), AtAnchor(640, 470));
  EXPECT_EQ(rules.OnNotify(131, true, at, Version4(kMouseRightButtonUp, 131)), kNothing);
  rules.MenuClosed();
  EXPECT_EQ(rules.OnNotify(131, true, at, Version4(kContextMenu, 131)), AtAnchor(640, 470));
}

TEST(TrayIconState, OtherModeItemLosesItsCheckOnlyInMenu131) {
  EXPECT_EQ(ItemToUncheck(131, 0), 1);
  EXPECT_EQ(ItemToUncheck(131, 1), 0);
  EXPECT_EQ(ItemToUncheck(132, 0), std::nullopt);
}

// An enforced mode greys the other item of menu 131; without one, or in menu 132, nothing is grey.
TEST(TrayIconState, OnlyTheItemAnEnforcedModeExcludesIsGreyed) {
  struct Case {
    unsigned menu;
    std::optional<int> locked;
    std::optional<int> grey;
  };
  const Case cases[] = {
      {131, std::nullopt, std::nullopt}, {131, 0, 1}, {131, 1, 0}, {132, 0, std::nullopt},
      {132, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemToGray(c.menu, c.locked), c.grey) << c.menu << " " << c.locked.value_or(-1);
  }
}

}  // namespace
}  // namespace tessel
