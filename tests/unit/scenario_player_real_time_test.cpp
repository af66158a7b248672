// The Wine player's portable half: the lines of the notebook's logs as observations, and the
// comparison of observations on real time with what a scenario expects.
#include <gtest/gtest.h>

#include "sim/player/notebook_observations.h"
#include "sim/player/timed_match.h"

namespace scenario {
namespace {

Scenario Parse(std::string_view text) {
  ParseResult parsed = ParseScenario(text, "t.scn");
  EXPECT_TRUE(parsed.scenario) << parsed.error;
  return parsed.scenario.value_or(Scenario{});
}

// Plays the actions on a schedule: each at its virtual time, from real time 1000, plus `late` ms for
// the action at that index.
std::vector<PlayedAction> OnTime(const Scenario& s, std::size_t lateIndex = SIZE_MAX, double late = 0) {
  std::vector<PlayedAction> played;
  double virtualMs = 0;
  for (std::size_t i = 0; i < s.actions.size(); ++i) {
    played.push_back({virtualMs, 1000 + virtualMs + (i == lateIndex ? late : 0)});
    if (s.actions[i].kind == ActionKind::kWait) virtualMs += s.actions[i].ms;
  }
  return played;
}

Observation At(Stream stream, const std::string& text, double virtualMs) { return {stream, text, 1000 + virtualMs}; }
Observation Key(const std::string& text, double virtualMs) { return At(Stream::kKeys, text, virtualMs); }

MatchResult Match(const Scenario& s, const std::vector<Observation>& seen) {
  return MatchObservations(s, OnTime(s), seen, MatchSettings{50});
}

const char kVolumeHold[] = R"(press 9 keyboard
=> tap VK_VOLUME_UP @0
=> event 0x42 1
wait 600
=> tap VK_VOLUME_UP @600
wait 200
=> tap VK_VOLUME_UP @630
release 9 keyboard
=> event 0x42 0
)";

std::vector<Observation> VolumeHoldSeen() {
  return {Key("down VK_VOLUME_UP", 3),
          Key("up VK_VOLUME_UP", 3),
          At(Stream::kEvents, "event 0x42 1", 4),
          Key("down VK_VOLUME_UP", 611),
          Key("up VK_VOLUME_UP", 611),
          Key("down VK_VOLUME_UP", 633),
          Key("up VK_VOLUME_UP", 633),
          At(Stream::kEvents, "event 0x42 0", 801)};
}

TEST(RealTimeMatch, OutputsWithinTheToleranceMatch) {
  const Scenario s = Parse(kVolumeHold);
  const MatchResult result = Match(s, VolumeHoldSeen());
  EXPECT_TRUE(result.failures.empty()) << result.failures.front();
  EXPECT_TRUE(result.notes.empty());
}

TEST(RealTimeMatch, APinMissedByMoreThanTheToleranceFailsNamingBothSides) {
  const Scenario s = Parse(kVolumeHold);
  auto seen = VolumeHoldSeen();
  seen[3].atMs += 80;  // the first repeat at 691 instead of 600
  seen[4].atMs += 80;
  seen[5].atMs += 80;
  seen[6].atMs += 80;
  seen[7].atMs += 80;
  const MatchResult result = Match(s, seen);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].substr(0, result.failures[0].find('\n')),
            "t.scn:4: \"wait 600\": key strokes: expected down VK_VOLUME_UP @600 (line 5), got down VK_VOLUME_UP @691 "
            "(the tick before came 3 ms late)");
}

TEST(RealTimeMatch, KindsAreComparedEachInItsOwnOrder) {
  const Scenario s = Parse("press 3 keyboard\n=> event 0x3C 1\n=> firmware 5: 03 A2 0C\n");
  // The firmware's stamp before the event's: another observer, no order between them.
  EXPECT_TRUE(Match(s, {At(Stream::kFirmware, "firmware 5: 03 A2 0C", 2), At(Stream::kEvents, "event 0x3C 1", 3)})
                  .failures.empty());
  const Scenario two = Parse("press 3 keyboard\n=> event 0x3C 1\n=> event 0x3D 1\n");
  EXPECT_FALSE(
      Match(two, {At(Stream::kEvents, "event 0x3D 1", 2), At(Stream::kEvents, "event 0x3C 1", 3)}).failures.empty());
}

TEST(RealTimeMatch, AnOutputWithoutPinBelongsBetweenItsActionAndTheNext) {
  const Scenario s = Parse("press 3 keyboard\n=> event 0x3C 1\nwait 500\nrelease 3 keyboard\n=> event 0x3C 0\n");
  struct Row {
    double pressAt;
    double releaseAt;
    bool passes;
  };
  const std::vector<Row> rows{
      {1, 501, true},    // each right after its action
      {45, 501, true},   // late, within the tolerance of the next action (the wait)
      {70, 501, false},  // later than that: it would be the wait's
      {1, 490, false},   // the release's event before the release
  };
  for (const Row& row : rows) {
    const MatchResult result = Match(
        s, {At(Stream::kEvents, "event 0x3C 1", row.pressAt), At(Stream::kEvents, "event 0x3C 0", row.releaseAt)});
    EXPECT_EQ(result.failures.empty(), row.passes) << row.pressAt << " " << row.releaseAt;
  }
}

TEST(RealTimeMatch, APauseIsAtLeastItsLengthAndAtMostTheToleranceLonger) {
  const Scenario s = Parse("resume\n=> firmware 2: 01\n=> firmware 5: 22 0E 77 @+10\n");
  for (const auto& [gap, passes] :
       std::vector<std::pair<double, bool>>{{10.4, true}, {9.2, true}, {2, false}, {55, true}, {61, false}}) {
    const MatchResult result =
        Match(s, {At(Stream::kFirmware, "firmware 2: 01", 5), At(Stream::kFirmware, "firmware 5: 22 0E 77", 5 + gap)});
    EXPECT_EQ(result.failures.empty(), passes) << gap;
  }
}

TEST(RealTimeMatch, ATickRacingAnActionMayBeMissingOrComeOnceMore) {
  const Scenario s = Parse(
      "press 9 keyboard\n=> tap VK_VOLUME_UP @0\nwait 600\n=> tap VK_VOLUME_UP @600\nwait 390\n"
      "=> tap VK_VOLUME_UP @630\n=> tap VK_VOLUME_UP @960\n=> tap VK_VOLUME_UP @990\nrelease 9 keyboard\n");
  const std::vector<Observation> upTo960{Key("down VK_VOLUME_UP", 1),   Key("up VK_VOLUME_UP", 1),
                                         Key("down VK_VOLUME_UP", 602), Key("up VK_VOLUME_UP", 602),
                                         Key("down VK_VOLUME_UP", 632), Key("up VK_VOLUME_UP", 632),
                                         Key("down VK_VOLUME_UP", 962), Key("up VK_VOLUME_UP", 962)};
  // The tick at 990 lost the race against the release at 990.
  MatchResult result = Match(s, upTo960);
  EXPECT_TRUE(result.failures.empty()) << result.failures.front();
  EXPECT_EQ(result.notes.size(), 2u);  // its down and its up

  // One more tick slipped in before the release was handled.
  auto oneMore = upTo960;
  for (const double at : {992.0, 1019.0}) {
    oneMore.push_back(Key("down VK_VOLUME_UP", at));
    oneMore.push_back(Key("up VK_VOLUME_UP", at));
  }
  result = Match(s, oneMore);
  EXPECT_TRUE(result.failures.empty()) << result.failures.front();

  // A tick far from any action is not excused, missing or extra.
  const Scenario far = Parse(
      "press 9 keyboard\n=> tap VK_VOLUME_UP @0\nwait 700\n=> tap VK_VOLUME_UP @600\n"
      "release 9 keyboard\n");
  EXPECT_FALSE(Match(far, {Key("down VK_VOLUME_UP", 1), Key("up VK_VOLUME_UP", 1)}).failures.empty());
  auto extra = upTo960;
  extra.push_back(Key("down VK_VOLUME_UP", 1200));
  EXPECT_FALSE(Match(s, extra).failures.empty());
}

TEST(RealTimeMatch, ATickIsJudgedAgainstTheTickBeforeIt) {
  const Scenario s = Parse(
      "press 9 keyboard\n=> tap VK_VOLUME_UP @0\nwait 600\n=> tap VK_VOLUME_UP @600\nwait 200\n"
      "=> tap VK_VOLUME_UP @630\n=> tap VK_VOLUME_UP @660\n=> tap VK_VOLUME_UP @690\n=> tap VK_VOLUME_UP @720\n"
      "=> tap VK_VOLUME_UP @750\n=> tap VK_VOLUME_UP @780\nrelease 9 keyboard\n");
  struct Row {
    std::vector<double> ticks;  // after the press's stroke at 1
    bool passes;
  };
  const std::vector<Row> rows{
      {{601, 631, 661, 691, 721, 751, 781}, true},
      // Each tick 15 ms later than the one before: 60 ms behind at the fifth, and the last two lose
      // the race against the release.
      {{600, 645, 690, 735, 780}, true},
      // One tick 58 ms after where the one before it puts it.
      {{600, 632, 662, 750}, false},
  };
  for (const Row& row : rows) {
    std::vector<Observation> seen{Key("down VK_VOLUME_UP", 1), Key("up VK_VOLUME_UP", 1)};
    for (const double at : row.ticks) {
      seen.push_back(Key("down VK_VOLUME_UP", at));
      seen.push_back(Key("up VK_VOLUME_UP", at));
    }
    const MatchResult result = Match(s, seen);
    EXPECT_EQ(result.failures.empty(), row.passes)
        << row.ticks.size() << (result.failures.empty() ? "" : result.failures[0]);
  }
}

TEST(RealTimeMatch, OnlyARepeatNearAnActionMayBeMissing) {
  // The long press fires once; if the release beat it, that is a short press, not a lost tick.
  const Scenario s =
      Parse("press 12 keyboard\nwait 460\n=> event 0x47 1 @450\nrelease 12 keyboard\n=> event 0x47 0 @460\n");
  const MatchResult result =
      Match(s, {At(Stream::kEvents, "event 0x45 1", 462), At(Stream::kEvents, "event 0x45 0", 462)});
  ASSERT_FALSE(result.failures.empty());
  EXPECT_TRUE(result.notes.empty());
  EXPECT_NE(result.failures[0].find("expected event 0x47 1 @450 (line 3), got event 0x45 1 @462"), std::string::npos)
      << result.failures[0];
}

TEST(RealTimeMatch, AnythingElseNearAnActionIsNotExcused) {
  const Scenario s = Parse("press 3 keyboard\n=> event 0x3C 1\nrelease 3 keyboard\n");
  const MatchResult result =
      Match(s, {At(Stream::kEvents, "event 0x3C 1", 1), At(Stream::kFirmware, "firmware 5: 03 A2 0C", 2)});
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_NE(result.failures[0].find("firmware: got firmware 5: 03 A2 0C @2 beyond what is expected"), std::string::npos)
      << result.failures[0];
}

TEST(RealTimeMatch, ActionsThatTakeLongKeepTheirOutputs) {
  // The start-up takes seconds of real time while the scenario's clock stands at 0.
  const Scenario s = Parse("start\n=> icon-added 131\n=> firmware 2: 01\npress 3 keyboard\n=> event 0x3C 1\n");
  const std::vector<PlayedAction> played{{0, 1000}, {0, 3500}};
  const MatchResult result = MatchObservations(s, played,
                                               {{Stream::kTray, "icon-added 131", 2200},
                                                {Stream::kFirmware, "firmware 2: 01", 2400},
                                                {Stream::kEvents, "event 0x3C 1", 3502}},
                                               MatchSettings{50});
  EXPECT_TRUE(result.failures.empty()) << result.failures.front();
}

TEST(NotebookLogs, LinesBecomeTheOutputsScenariosState) {
  struct Row {
    std::optional<Observation> seen;
    Stream stream;
    std::string text;
  };
  std::string block = "01 10 05 03 03 A2 0C";
  for (int i = 0; i < 57; ++i) block += " 00";
  const std::vector<Row> rows{
      {FirmwareLogObservation("12.5 put 0 " + block + "\r\n"), Stream::kFirmware, "firmware 5: 03 A2 0C"},
      {FirmwareLogObservation("13 refuse 0 80041008 " + block), Stream::kFirmware, "firmware-refused 5: 03 A2 0C"},
      {ObserverLogObservation("1.0 tray add 131 special"), Stream::kTray, "icon-added 131"},
      {ObserverLogObservation("1.0 tray icon standard"), Stream::kTray, "icon standard"},
      {ObserverLogObservation("1.0 tray balloon \"Function Keys mode\" \"Standard F1-F12 mode\""), Stream::kTray,
       "balloon standard"},
      {ObserverLogObservation("1.0 tray balloon \"T\" \"Mode spécial\""), Stream::kTray, "balloon \"Mode spécial\""},
      {ObserverLogObservation("1.0 tray delete"), Stream::kTray, "icon-removed"},
      {ObserverLogObservation("1.0 library mode 1"), Stream::kLibrary, "library-mode 1"},
      {ObserverLogObservation("1.0 library close"), Stream::kLibrary, "library-close"},
      {ObserverLogObservation("1.0 event 3C 1"), Stream::kEvents, "event 0x3C 1"},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(row.seen) << row.text;
    EXPECT_EQ(row.seen->stream, row.stream) << row.text;
    EXPECT_EQ(row.seen->text, row.text);
  }
  EXPECT_EQ(FirmwareLogObservation("12.5 put 0 " + block)->atMs, 12.5);
  // Lines that are not outputs: the firmware's other notes, a block cut short, the observer's notes.
  EXPECT_FALSE(FirmwareLogObservation("12.5 query WMIACPI_IO"));
  EXPECT_FALSE(FirmwareLogObservation("12.5 put 0 01 10 05 03 03"));
  EXPECT_FALSE(ObserverLogObservation("1.0 observer attached"));
  EXPECT_FALSE(ObserverLogObservation("1.0 tray add 131 special refused"));
  EXPECT_FALSE(ObserverLogObservation("1.0 menu 0 0 \"A\" \"B\""));
  EXPECT_EQ(BrowserObservation("\"C:\\windows\\system32\\iexplore.exe\" http://x/?a=1\r\n", 5).text,
            "browser http://x/?a=1");
  EXPECT_EQ(StrokeObservation(0xAF, true, 1, 0x30, true).text, "up VK_VOLUME_UP");
}

// A stroke's text names what it carried when that is not the key's own scan code and flag, so that a
// scenario's "down VK_F1" matches only the true stroke.
TEST(NotebookLogs, AStrokeWithAnotherScanCodeOrFlagSaysWhatItCarried) {
  struct Row {
    std::uint8_t vk;
    bool up;
    std::uint32_t scanCode;
    bool extended;
    const char* text;
  };
  const Row rows[] = {
      {0x70, false, 0x3B, false, "down VK_F1"},
      {0x70, false, 0x70, false, "down VK_F1 scan 70"},
      {0x7B, true, 0x58, false, "up VK_F12"},
      {0xAD, false, 0x20, true, "down VK_VOLUME_MUTE"},
      {0xAD, false, 0xAD, false, "down VK_VOLUME_MUTE scan AD"},
      {0xAF, false, 0x30, false, "down VK_VOLUME_UP scan 30"},
      {0xB0, true, 0x19, true, "up VK_MEDIA_NEXT_TRACK"},
      {0x46, false, 0x21, false, "down F"},
      {0x70, false, 0x3B, true, "down VK_F1 scan E0 3B"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(StrokeObservation(row.vk, row.up, 0, row.scanCode, row.extended).text, row.text);
}

TEST(NotebookLogs, TheMenuLineGivesDefaultCheckedAndItems) {
  const auto menu = ObserverLogMenu("7.25 menu 1 1 \"Special function mode\" \"Standard F1-F12 mode\"");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->defaultItem, 1);
  EXPECT_EQ(menu->checked, std::vector<int>{1});
  EXPECT_EQ(menu->items, (std::vector<std::string>{"Special function mode", "Standard F1-F12 mode"}));
  const auto none = ObserverLogMenu("7.25 menu - - \"A\"");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->defaultItem, -1);
  EXPECT_TRUE(none->checked.empty());
}

TEST(NotebookLogs, TheReadersOwnRequestsAreLeftOut) {
  EXPECT_EQ(DriverOutputText(DriverEntry::kOpen, "plain", ""), "driver open plain");
  EXPECT_EQ(DriverOutputText(DriverEntry::kClose, "plain", ""), "driver close");
  EXPECT_EQ(DriverOutputText(DriverEntry::kRequest, "plain", "MODE_STANDARD"), "driver MODE_STANDARD");
  EXPECT_EQ(DriverOutputText(DriverEntry::kRequest, "plain", "GET_STATUS"), std::nullopt);
  EXPECT_EQ(DriverOutputText(DriverEntry::kRequest, "plain", "READ_BATCH"), std::nullopt);
}

}  // namespace
}  // namespace scenario
