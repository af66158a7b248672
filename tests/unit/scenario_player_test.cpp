// The native scenario player: its parser and messages, and every capture scenario of scenarios/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "sim/player/capture_player.h"
#include "sim/player/scenario.h"

namespace scenario {
namespace {

// Runs scenario scripts through the parser and the capture player, and checks both the verdicts
// and the exact wording of the messages. A script goes to ParseScenario first and only a parsed
// scenario reaches PlayCaptureScenario, so a parse error also comes back as a failed play and the
// failure text alone tells the two apart. Scripts played through PlayText go by the name test.scn,
// which is why messages begin with it. Words outside the capture player are parsed and their
// fields checked, but not played.
PlayResult PlayText(std::string_view text) {
  const ParseResult parsed = ParseScenario(text, "test.scn");
  if (!parsed.scenario) return PlayResult{false, "parse error: " + parsed.error};
  return PlayCaptureScenario(*parsed.scenario);
}

// Looks only at the top level of the directory, as directory_iterator does not descend.
// ADD_FAILURE records a failure without leaving the test, so one broken scenario does not hide the
// results of those after it.
TEST(CaptureScenarios, EveryCaptureScenarioPlays) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(TESSEL_SCENARIO_DIR)) {
    if (entry.path().extension() == ".scn") files.push_back(entry.path());
  }
  // directory_iterator promises no order; sorting makes the log and the order of failures the same
  // from run to run.
  std::sort(files.begin(), files.end());
  int played = 0;
  for (const auto& file : files) {
    const ParseResult parsed = LoadScenarioFile(file.string());
    if (!parsed.scenario) {
      ADD_FAILURE() << parsed.error;
      continue;
    }
    // Asked before playing, since a scenario may parse well and still hold steps meant for another
    // player. Such a file is logged and left out, which is no failure and does not count as
    // played.
    if (const auto unsupported = CaptureUnsupported(*parsed.scenario)) {
      std::cout << "[ skipped  ] " << file.filename().string() << ": not for the capture player, " << *unsupported
                << "\n";
      continue;
    }
    const PlayResult result = PlayCaptureScenario(*parsed.scenario);
    if (result.passed) {
      ++played;
      std::cout << "[ played   ] " << file.filename().string() << "\n";
    } else {
      ADD_FAILURE() << result.failure;
    }
  }
  // Without this an empty directory, or one where every file is skipped, would pass having tested
  // nothing.
  EXPECT_GT(played, 0) << "no capture scenario in " << TESSEL_SCENARIO_DIR;
}

TEST(ScenarioPlayer, ReadmeExamplePlays) {
  const PlayResult result = PlayText(R"(title special mode: holding volume up (key 9) repeats after 600 ms
mode special
press 9 keyboard
=> tap VK_VOLUME_UP @0
=> event 0x42 1
wait 570
wait 30
=> tap VK_VOLUME_UP @600
release 9 keyboard
=> event 0x42 0
)");
  EXPECT_TRUE(result.passed) << result.failure;
}

// A tap is compared as its two halves, down and then up. The first half already differs, 630
// expected against 600 got, so the message speaks of a down and names the tap it came from. Two
// lines are named: 4 for the wait that was running, 5 for the expectation.
TEST(ScenarioPlayer, WrongTimeNamesFileLineAndBothSides) {
  const PlayResult result = PlayText(
      "press 9 keyboard\n=> tap VK_VOLUME_UP @0\n=> event 0x42 1\nwait 600\n"
      "=> tap VK_VOLUME_UP @630\n");
  ASSERT_FALSE(result.passed);
  EXPECT_EQ(result.failure,
            "test.scn:4: \"wait 600\": expected down VK_VOLUME_UP @630 (of \"tap VK_VOLUME_UP\") (line 5), got down "
            "VK_VOLUME_UP @600\n"
            "  expected:\n"
            "    tap VK_VOLUME_UP @630\n"
            "  got:\n"
            "    tap VK_VOLUME_UP @600");
}

// An action with no output lines claims that nothing comes out, so output left over is a failure
// as much as output that is absent.
TEST(ScenarioPlayer, UnexpectedOutputFails) {
  const PlayResult result = PlayText("press 3 keyboard\n");
  ASSERT_FALSE(result.passed);
  EXPECT_EQ(result.failure,
            "test.scn:1: \"press 3 keyboard\": got event 0x3C 1 @0 beyond what is expected\n"
            "  expected: nothing\n"
            "  got:\n"
            "    event 0x3C 1 @0");
}

TEST(ScenarioPlayer, MissingOutputFails) {
  const PlayResult result = PlayText("press 3 keyboard\n=> event 0x3C 1\n=> event 0x3C 0\n");
  ASSERT_FALSE(result.passed);
  EXPECT_NE(result.failure.find("test.scn:1: "), std::string::npos);
  EXPECT_NE(result.failure.find("expected event 0x3C 0 (line 3), got nothing more"), std::string::npos)
      << result.failure;
}

// Key 7 sends the mute tap first and its event second; the same two outputs written the other way
// round fail.
TEST(ScenarioPlayer, OrderMatters) {
  EXPECT_FALSE(PlayText("press 7 keyboard\n=> event 0x40 1\n=> tap VK_VOLUME_MUTE\n").passed);
  EXPECT_TRUE(PlayText("press 7 keyboard\n=> tap VK_VOLUME_MUTE\n=> event 0x40 1\n").passed);
  // The line above in its parts: the tap becomes down and up, 0xAD is the code of VK_VOLUME_MUTE,
  // and 40 without a prefix is still read as hexadecimal.
  EXPECT_TRUE(PlayText("press 7 keyboard\n=> down VK_VOLUME_MUTE\n=> up 0xAD @0\n=> event 40 1\n").passed);
}

// The wait of 449 ms expects nothing, so a timer one millisecond early would fail there; the next
// millisecond brings the whole chord at 450. Releasing the key takes no virtual time, which is why
// its event also carries @450. Lines without @ state no time.
TEST(ScenarioPlayer, TimersFireAtExactVirtualTimes) {
  EXPECT_TRUE(PlayText("press 12 keyboard\nwait 449\nwait 1\n=> down VK_SHIFT @450\n=> down VK_CONTROL\n=> tap F\n"
                       "=> up VK_SHIFT\n=> up VK_CONTROL\n=> event 0x47 1 @450\nrelease 12 keyboard\n"
                       "=> event 0x47 0 @450\n")
                  .passed);
}

// A script that releases a key that is up, or presses one that is down, fails at that action
// instead of being passed over.
TEST(ScenarioPlayer, KeyboardStateErrorsAreReported) {
  EXPECT_EQ(PlayText("release 3 keyboard\n").failure, "test.scn:1: \"release 3 keyboard\": key 3 is not down");
  EXPECT_EQ(PlayText("press 3 keyboard\n=> event 0x3C 1\npress 3 keyboard\n").failure,
            "test.scn:3: \"press 3 keyboard\": key 3 is already down");
}

TEST(ScenarioPlayer, ParseErrorsNameFileAndLine) {
  struct Row {
    const char* text;
    const char* error;
  };
  const std::vector<Row> rows{
      {"# c\n=> event 0x3C 1\n", "x.scn:2: \"=>\" must follow an action"},
      {"press 13 keyboard\n", "x.scn:1: key must be 1 to 12"},
      {"press 1 mouse\n", "x.scn:1: report must be keyboard or consumer"},
      {"jump 3\n", "x.scn:1: unknown action \"jump\""},
      {"wait\n", "x.scn:1: \"wait\" takes 1 argument(s)"},
      {"wait 1\n=> blink\n", "x.scn:2: unknown output \"blink\""},
      {"wait 1\n=> tap VK_NOPE\n", "x.scn:2: tap <vk>: a VK_ name, a letter or a hex code"},
      {"wait 1\n=> event 0x3C 2\n", "x.scn:2: event <code hex> <state 0|1>"},
      {"wait 1\n=> event 0x3C 1 @soon\n", "x.scn:2: @<ms>: a whole number of milliseconds"},
      {"record 1 01 GG\n", "x.scn:1: not a hex byte: GG"},
      {"record-length 1 300 01\n", "x.scn:1: reportLength must be 0 to 255"},
      {"title a\ntitle b\n", "x.scn:2: a second title"},
  };
  for (const Row& row : rows) {
    const ParseResult parsed = ParseScenario(row.text, "x.scn");
    // EXPECT rather than ASSERT, so one wrong row does not keep the rest of the table from being
    // checked; the script text tells which row it was.
    EXPECT_FALSE(parsed.scenario) << row.text;
    EXPECT_EQ(parsed.error, row.error) << row.text;
  }
}

// The first number after either word is the report kind, and the bytes follow it. With
// record-length the length stands between the two.
TEST(ScenarioPlayer, ParsesRecordsAndTheirLength) {
  const ParseResult parsed = ParseScenario("record 6 00 00 3C 3E 00 00 00 00\nrecord-length 0x01 4 01 E2\n", "x.scn");
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  const auto& actions = parsed.scenario->actions;
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].reportKind, 6);
  // No length was written here, so it is the number of bytes given, 8.
  EXPECT_EQ(actions[0].reportLength, 8);
  EXPECT_EQ(actions[0].bytes, (std::vector<std::uint8_t>{0, 0, 0x3C, 0x3E, 0, 0, 0, 0}));
  EXPECT_EQ(actions[1].reportKind, 1);
  // The written length, 4, is kept although only two bytes follow; the bytes are not padded to
  // match it.
  EXPECT_EQ(actions[1].reportLength, 4);
  EXPECT_EQ(actions[1].bytes, (std::vector<std::uint8_t>{1, 0xE2}));
}

TEST(ScenarioPlayer, TrayScenariosAreRecognisedAndNotPlayed) {
  const ParseResult parsed = ParseScenario(
      "modefile \"mode=1\"\nstart\n=> firmware 2: 01\n=> icon special\ncheck file Kor.ini \"mode=1\"\n", "tray.scn");
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  EXPECT_EQ(CaptureUnsupported(*parsed.scenario), "line 1: \"modefile \"mode=1\"\"");
  // The action alone could be played, but one foreign output is enough, and the answer then names
  // the output's line, not the action's.
  const ParseResult outputOnly = ParseScenario("press 1 keyboard\n=> library-mode 1\n", "t.scn");
  ASSERT_TRUE(outputOnly.scenario);
  EXPECT_EQ(CaptureUnsupported(*outputOnly.scenario), "line 2: \"=> library-mode 1\"");
}

// Expected outputs are brought into one spelling: hex digits in capitals, bytes padded to two
// digits (1 becomes 01), runs of spaces reduced to one, event codes given 0x, and escaped quotes
// resolved.
TEST(ScenarioPlayer, OutputsOfTheRealBinariesHaveOneWrittenForm) {
  struct Row {
    const char* line;
    const char* canonical;
  };
  const std::vector<Row> rows{
      {"firmware 5: 03 a2 0c", "firmware 5: 03 A2 0C"},
      {"firmware-refused 2: 1", "firmware-refused 2: 01"},
      {"firmware 4:   22   0E", "firmware 4: 22 0E"},
      {"icon standard", "icon standard"},
      {"icon-added 132", "icon-added 132"},
      {"balloon \"Mode \\\"sp\\\"\"", "balloon \"Mode \"sp\"\""},
      {"library-mode 1", "library-mode 1"},
      {"library-close", "library-close"},
      {"driver open plain", "driver open plain"},
      {"driver MODE_RELEASE", "driver MODE_RELEASE"},
      {"message \"Write fail! 80041008\"", "message \"Write fail! 80041008\""},
      {"exit 0", "exit 0"},
      {"tap VK_F3", "tap VK_F3"},
      {"event 3c 1", "event 0x3C 1"},
  };
  for (const Row& row : rows) {
    // An output must follow an action, so each row is hung below a resume.
    const ParseResult parsed = ParseScenario(std::string("resume\n=> ") + row.line + "\n", "x.scn");
    ASSERT_TRUE(parsed.scenario) << parsed.error;
    EXPECT_EQ(parsed.scenario->actions[0].expected[0].canonical, row.canonical);
  }
}

TEST(ScenarioPlayer, ActionsAndChecksOfTheRealBinaries) {
  const ParseResult parsed = ParseScenario(
      "skip wine a 1 ms edge\nmodefile \"mode=0\\r\\n\"\nconfig Huxel.ini \"[Setup]\\nTPMX=1\"\nconfig FnKeyConfig.ini "
      "missing\n"
      "firmware refuse 0x80041008 command 2\nstart\ntray open\nsession lock\ndriver vanish\n"
      "screenshot monitor window \"Huxel Monitor\"\ncheck menu 1\ncheck file Kor.ini missing\ncheck reader stopped\n"
      "=> firmware 2: 01 @+10\n",
      "x.scn");
  ASSERT_FALSE(parsed.scenario);  // a check has no outputs
  // The same script with the output moved up below start, where outputs are allowed, and two more
  // actions at the end.
  const ParseResult ok = ParseScenario(
      "skip wine a 1 ms edge\nmodefile \"mode=0\\r\\n\"\nconfig Huxel.ini \"[Setup]\\nTPMX=1\"\nconfig FnKeyConfig.ini "
      "missing\n"
      "firmware refuse 0x80041008 command 2\nstart\n=> firmware 2: 01 @+10\ntray open\nsession lock\ndriver vanish\n"
      "screenshot monitor window \"Huxel Monitor\"\ncheck menu 1\ncheck file Kor.ini missing\ncheck reader stopped\n"
      "tray key\nscreenshot tip tooltip\n",
      "x.scn");
  ASSERT_TRUE(ok.scenario) << ok.error;
  const Scenario& s = *ok.scenario;
  EXPECT_EQ(s.skipWine, "a 1 ms edge");
  // Fifteen lines besides the output, but skip wine is stored on the scenario itself, and the
  // output belongs to start.
  ASSERT_EQ(s.actions.size(), 14u);
  EXPECT_EQ(s.actions[0].content, "mode=0\r\n");
  EXPECT_EQ(s.actions[1].name, "Huxel.ini");
  EXPECT_EQ(s.actions[1].content, "[Setup]\nTPMX=1");
  // The word missing leaves the content unset, which is different from a file with empty content.
  EXPECT_EQ(s.actions[2].content, std::nullopt);
  EXPECT_EQ(s.actions[3].word, "refuse");
  EXPECT_EQ(s.actions[3].number, 0x80041008u);
  EXPECT_EQ(s.actions[3].command, 2);
  // A time written @+10 goes into afterMs and leaves atMs unset, so relative and absolute times
  // cannot be mixed up.
  EXPECT_EQ(s.actions[4].expected[0].afterMs, 10u);
  EXPECT_EQ(s.actions[4].expected[0].atMs, std::nullopt);
  EXPECT_EQ(s.actions[5].word, "open");
  EXPECT_EQ(s.actions[6].word, "lock");
  EXPECT_EQ(s.actions[7].word, "vanish");
  EXPECT_EQ(s.actions[8].name, "monitor");
  EXPECT_EQ(s.actions[8].content, "Huxel Monitor");
  EXPECT_EQ(s.actions[9].number, 1u);
  EXPECT_EQ(s.actions[10].name, "Kor.ini");
  EXPECT_EQ(s.actions[11].name, "stopped");
  EXPECT_EQ(s.actions[12].word, "key");
  EXPECT_EQ(s.actions[13].name, "tip");
  EXPECT_EQ(s.actions[13].word, "tooltip");

  // An unknown word is answered with the forms allowed in its place; where the word was right and
  // only its number is bad, as in "firmware refuse soon", the message names just that part.
  const std::vector<std::pair<const char*, const char*>> errors{
      {"tray sideways\n", "x.scn:1: tray special, standard, open, key or close"},
      {"firmware refuse soon\n", "x.scn:1: firmware refuse <result>: a number, 0x... for hexadecimal"},
      {"firmware refuse 5 cmd 2\n",
       "x.scn:1: firmware refuse <result> [command <n>], firmware accept or firmware unreachable"},
      {"modefile mode=1\n", "x.scn:1: modefile \"<content>\" or missing"},
      {"resume\n=> driver READ_BATCH\n",
       "x.scn:2: driver open plain|elan, driver close or driver "
       "MODE_SPECIAL|MODE_STANDARD|MODE_RELEASE|SET_DEVICE_MASK|"
       "GET_FEATURE"},
      {"resume\n=> firmware 5 03\n", "x.scn:2: firmware <command>: <hex bytes>"},
      {"resume\n=> message Write\n", "x.scn:2: message \"<text>\""},
      {"check icon crossed\n",
       "x.scn:1: check file <name> \"<content>\"|missing, check menu <position>, check icon special|standard, check "
       "reader [stopped] or check running"},
  };
  for (const auto& [text, error] : errors) {
    const ParseResult bad = ParseScenario(text, "x.scn");
    EXPECT_FALSE(bad.scenario) << text;
    EXPECT_EQ(bad.error, error) << text;
  }
}

// @+ counts from the start of the action above: the wait begins at 0, so its repeat is at +600.
// The following wait ends at 630, written there as an absolute time. One millisecond off, +599,
// must fail.
TEST(ScenarioPlayer, APauseIsExactOnVirtualTime) {
  EXPECT_TRUE(PlayText("press 9 keyboard\n=> tap VK_VOLUME_UP\n=> event 0x42 1\nwait 600\n=> tap VK_VOLUME_UP @+600\n"
                       "wait 30\n=> tap VK_VOLUME_UP @630\n")
                  .passed);
  const PlayResult result = PlayText(
      "press 9 keyboard\n=> tap VK_VOLUME_UP\n=> event 0x42 1\nwait 600\n"
      "=> tap VK_VOLUME_UP @+599\n");
  EXPECT_FALSE(result.passed);
}

TEST(ScenarioPlayer, VirtualKeyNames) {
  EXPECT_EQ(ParseVirtualKey("VK_F1"), 0x70);
  EXPECT_EQ(ParseVirtualKey("VK_F12"), 0x7B);
  EXPECT_EQ(ParseVirtualKey("VK_MEDIA_PLAY_PAUSE"), 0xB3);
  EXPECT_EQ(ParseVirtualKey("F"), 0x46);
  EXPECT_EQ(ParseVirtualKey("0x46"), 0x46);
  // Letters count only as capitals, and a hex code must fit in one byte, so 0x146 is refused.
  EXPECT_EQ(ParseVirtualKey("f"), std::nullopt);
  EXPECT_EQ(ParseVirtualKey("0x146"), std::nullopt);
  EXPECT_EQ(VirtualKeyName(0x5B), "VK_LWIN");
  EXPECT_EQ(VirtualKeyName(0x42), "B");
  // A code without a name is written as two hex digits behind 0x, a form ParseVirtualKey accepts.
  EXPECT_EQ(VirtualKeyName(0x07), "0x07");
}

}  // namespace
}  // namespace scenario
