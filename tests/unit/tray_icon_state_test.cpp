#include <gtest/gtest.h>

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
