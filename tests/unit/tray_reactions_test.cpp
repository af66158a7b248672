/*
 * Checks the decisions behind the tray window's messages with plain values, without a window or a
 * shell. ReactToTrayMessage turns a message, its wParam and the presence of an owner into a flag
 * (apply the saved mode) and a route, and the table compares both together. SettingChangeReAdds
 * then separates setting changes that share one route. ShellChangeBurst is the part with state:
 * Note adds to a debt and tells whether a timer has to be started, Take hands the debt over and
 * empties it, so the order of these calls matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tray/end_requests.h"
#include "tray/ports.h"
#include "tray/tray_messages.h"
#include "tray/tray_reactions.h"

namespace tessel {
namespace {

constexpr unsigned kCallback = 0x8000 + 10;   // WM_APP + 10
constexpr unsigned kTaskbarCreated = 0xC0F1;  // a registered message's number
constexpr TrayMessageIds kIds{kCallback, kTaskbarCreated};
constexpr unsigned kPaint = 0x000F;
constexpr unsigned kPowerSuspend = 0x0004;      // PBT_APMSUSPEND
constexpr unsigned kResumeSuspend = 0x0007;     // PBT_APMRESUMESUSPEND
constexpr unsigned kSettingWallpaper = 0x0014;  // SPI_SETDESKWALLPAPER

// One message and the reaction it must give. In expected, the flag comes first and the route
// second; wParam stays 0 in rows where it carries nothing the row depends on.
struct ReactionCase {
  const char* name;
  unsigned message;
  std::uintptr_t wParam;
  bool hasOwner;
  TrayReaction expected;
};

TEST(TrayReactions, MessagesLeadToTheirActions) {
  // Both setting rows expect the same route, because the route alone does not say whether a re-add
  // follows. The rows without an owner repeat messages that do something with one, so they fail if
  // the owner check is dropped.
  const ReactionCase cases[] = {
      {"resume applies the saved mode",
       kMessagePowerBroadcast,
       kPowerResumeAutomatic,
       true,
       {true, TrayRoute::Default}},
      {"only the low word counts",
       kMessagePowerBroadcast,
       0x10000 | kPowerResumeAutomatic,
       true,
       {true, TrayRoute::Default}},
      {"no owner, nothing to apply", kMessagePowerBroadcast, kPowerResumeAutomatic, false, {false, TrayRoute::Default}},
      {"suspend", kMessagePowerBroadcast, kPowerSuspend, true, {false, TrayRoute::Default}},
      {"the user's resume", kMessagePowerBroadcast, kResumeSuspend, true, {false, TrayRoute::Default}},
      {"icon notification", kCallback, 0, true, {false, TrayRoute::IconNotify}},
      {"taskbar recreated", kTaskbarCreated, 0, true, {false, TrayRoute::ReAdd}},
      {"work area", kMessageSettingChange, kSettingWorkArea, true, {false, TrayRoute::DefaultThenReAdd}},
      {"another setting", kMessageSettingChange, kSettingWallpaper, true, {false, TrayRoute::DefaultThenReAdd}},
      {"the retry timer", kMessageTimer, kTrayRetryTimer, true, {false, TrayRoute::RetryReAdd}},
      {"the timer of a burst of shell changes",
       kMessageTimer,
       kTrayShellChangeTimer,
       true,
       {false, TrayRoute::ShellChangeDue}},
      {"another timer", kMessageTimer, kTrayShellChangeTimer + 1, true, {false, TrayRoute::Default}},
      {"anything else", kPaint, 0, true, {false, TrayRoute::Default}},
      {"close: the program's end", kMessageClose, 0, true, {false, TrayRoute::EndRequest}},
      {"the session's end asked", kMessageQueryEndSession, 0, true, {false, TrayRoute::EndRequest}},
      {"the session ends", kMessageEndSession, 1, true, {false, TrayRoute::EndRequest}},
      {"no owner: a close is this window's own", kMessageClose, 0, false, {false, TrayRoute::Default}},
      {"no owner: the session's end too", kMessageEndSession, 1, false, {false, TrayRoute::Default}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReactToTrayMessage(c.message, c.wParam, c.hasOwner, kIds), c.expected);
  }
}

// Before the icon is added its callback message is still 0: message 0 is then no notification.
TEST(TrayReactions, NoCallbackYetMeansNoIconNotification) {
  // A bare comparison of the message with the callback number would match here, 0 against 0, and
  // give IconNotify.
  EXPECT_EQ(ReactToTrayMessage(0, 0, true, {0, kTaskbarCreated}), TrayReaction{});
}

TEST(TrayReactions, OnlyTheWorkAreaReAddsAfterASettingChange) {
  EXPECT_TRUE(SettingChangeReAdds(kSettingWorkArea));
  EXPECT_FALSE(SettingChangeReAdds(kSettingWallpaper));
  EXPECT_FALSE(SettingChangeReAdds(0));
}

TEST(TrayReactions, MenuItemsShowTheirModes) {
  using Items = std::vector<ModeItemText>;
  // Copied into a vector so that one comparison covers both the number of items and their order;
  // the order matters because menu items are addressed by position.
  const auto items = [](unsigned id) {
    const auto texts = MenuItemTexts(id);
    return Items(texts.begin(), texts.end());
  };
  EXPECT_EQ(items(131), (Items{ModeItemText::Special, ModeItemText::Standard}));
  EXPECT_EQ(items(132), Items{ModeItemText::Standard});
}

TEST(TrayReactions, TheModeImagesNameTheirModes) {
  EXPECT_EQ(ModeShownBy(TrayImage::Special), ModeItemText::Special);
  EXPECT_EQ(ModeShownBy(TrayImage::Standard), ModeItemText::Standard);
  // The main image stands for no mode, so callers must handle an empty result.
  EXPECT_EQ(ModeShownBy(TrayImage::Main), std::nullopt);
}

// A flood of shell changes (thousands of "TaskbarCreated", display and scale changes) starts the
// burst's timer once and owes one re-add and one reload, paid once; the next change starts a new
// burst. Changes that owe nothing start nothing.
TEST(ShellChangeBurst, AFloodStartsOneTimerAndOwesOneReAddAndOneReload) {
  ShellChangeBurst burst;
  EXPECT_FALSE(burst.Note({}));
  EXPECT_FALSE(burst.Pending());
  int timersStarted = 0;
  for (int i = 0; i < 3000; ++i) {
    // Only the very first of the 9000 Note calls, this one at i = 0, may return true; the others
    // find the burst already pending.
    timersStarted += burst.Note({true, true}) ? 1 : 0;         // TaskbarCreated
    timersStarted += burst.Note({false, true}) ? 1 : 0;        // WM_DISPLAYCHANGE, WM_DPICHANGED
    // With i % 4 == 0 this owes a re-add 750 times; the other 2250 calls pass an empty debt, which
    // must neither start a timer nor clear what is already owed.
    timersStarted += burst.Note({i % 4 == 0, false}) ? 1 : 0;  // setting changes, some of the work area
  }
  EXPECT_EQ(timersStarted, 1);
  EXPECT_EQ(burst.Take(), (ShellChangeDebt{true, true}));
  EXPECT_EQ(burst.Take(), ShellChangeDebt{}) << "paid twice";

  // A burst of scale changes alone owes no re-add; one of work-area changes no reload.
  EXPECT_TRUE(burst.Note({false, true}));
  EXPECT_FALSE(burst.Note({false, true}));
  EXPECT_EQ(burst.Take(), (ShellChangeDebt{false, true}));
  // True again only because the Take before it ended the burst as well as emptying the debt.
  EXPECT_TRUE(burst.Note({true, false}));
  EXPECT_EQ(burst.Take(), (ShellChangeDebt{true, false}));
}

}  // namespace
}  // namespace tessel
