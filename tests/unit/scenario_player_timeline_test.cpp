// The words of the scenario time line: the tour's names for modes, icons and keys, its chords and its
// summed-up repeats, and the files it shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/player/scenario.h"
#include "sim/player/timeline_text.h"

namespace scenario {
namespace {

// Checks the sentences of a readable time line made from scenario actions and observed outputs.
// Raw observations carry a stream, a text and a time; TellObservations joins key strokes into
// chords, puts the rest into words and folds repeats in the same form as SummariseRepeats. Actions
// come from the real parser and are told one by one by TellAction, which gets the whole list
// because the wording of a step can depend on earlier ones. The two small helpers convert between
// bare pairs, lines and texts to keep the tables short.
std::vector<TimelineLine> Lines(const std::vector<std::pair<double, std::string>>& given) {
  std::vector<TimelineLine> lines;
  for (const auto& [at, text] : given) lines.push_back({at, text});
  return lines;
}

// Drops the times, so a comparison made through it checks wording and order only.
std::vector<std::string> Texts(const std::vector<TimelineLine>& lines) {
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  return texts;
}

// The entries of times belong to those of expected by position: one for each line left after
// folding.
struct RepeatCase {
  const char* what;
  std::vector<std::pair<double, std::string>> lines;
  std::vector<std::string> expected;
  std::vector<double> times;
};

// Three or more equal lines in a row become one, which keeps the time of the first. Even gaps are
// told as a pace, uneven ones as a count within a span.
TEST(TimelineText, SummarisesRunsOfEqualLines) {
  std::vector<std::pair<double, std::string>> volume;
  for (int i = 0; i < 14; ++i) volume.emplace_back(600 + 30 * i, "Windows gets Volume Up");
  // Times 100, 129 and 160 have gaps of 29 and 31 around a mean of 30; each is off by 1, below the
  // limit of 15, so the pace is 30 ms. Times 0, 10 and 200 have gaps of 10 and 190 around 100; 90
  // off is over the limit of 50, so the span of 200 ms is told instead.
  const std::vector<RepeatCase> cases{
      {"a held key's even repeats", volume, {"Windows gets Volume Up, every 30 ms, 14 times"}, {600}},
      {"two equal lines stay two", {{0, "A"}, {30, "A"}}, {"A", "A"}, {0, 30}},
      {"gaps off by less than half their mean still even",
       {{100, "A"}, {129, "A"}, {160, "A"}},
       {"A, every 30 ms, 3 times"},
       {100}},
      {"uneven gaps give the span", {{0, "A"}, {10, "A"}, {200, "A"}}, {"A, 3 times in 200 ms"}, {0}},
      {"a different line ends the run",
       {{0, "A"}, {1, "A"}, {2, "B"}, {150, "A"}, {300, "A"}, {450, "A"}, {600, "A"}},
       {"A", "A", "B", "A, every 150 ms, 4 times"},
       {0, 1, 2, 150}},
      {"equal times are not a pace", {{5, "A"}, {5, "A"}, {5, "A"}}, {"A, 3 times in 0 ms"}, {5}},
  };
  for (const auto& c : cases) {
    const auto out = SummariseRepeats(Lines(c.lines));
    EXPECT_EQ(Texts(out), c.expected) << c.what;
    std::vector<double> times;
    for (const auto& line : out) times.push_back(line.atMs);
    EXPECT_EQ(times, c.times) << c.what;
  }
}

TEST(TimelineText, NamesModesAsTheUserReadsThem) {
  // The library counts 0 special, 1 standard; the state file the other way round.
  EXPECT_EQ(LibraryModeName(0), "special function mode");
  EXPECT_EQ(LibraryModeName(1), "standard F1-F12 mode");
  // Only the telling word is looked for, so the rest of the sentence may be reworded without
  // breaking the test.
  EXPECT_NE(LibraryModeName(2).find("released"), std::string_view::npos);
  EXPECT_EQ(ModeFileMeaning("mode=1"), "special function mode");
  EXPECT_EQ(ModeFileMeaning("mode=0"), "standard F1-F12 mode");
  EXPECT_NE(ModeFileMeaning("mode=2").find("no valid mode"), std::string_view::npos);
}

TEST(TimelineText, NamesKeysAndKeyEvents) {
  const std::vector<std::pair<int, std::string>> topRow{
      {1, "hot key 1"}, {6, "hot key 6"},       {7, "mute"},           {8, "volume down"},
      {9, "volume up"}, {10, "previous track"}, {11, "play or pause"}, {12, "next track"}};
  for (const auto& [key, name] : topRow) EXPECT_EQ(TopRowKeyName(key), name) << key;
  // A key without a name of its own comes back as it was written, as 0x07 does.
  const std::vector<std::pair<std::string, std::string>> keys{{"VK_VOLUME_UP", "Volume Up"},
                                                              {"VK_MEDIA_NEXT_TRACK", "Next Track"},
                                                              {"VK_CONTROL", "Ctrl"},
                                                              {"VK_SHIFT", "Shift"},
                                                              {"VK_F3", "F3"},
                                                              {"F", "F"},
                                                              {"0x07", "0x07"}};
  for (const auto& [vk, name] : keys) EXPECT_EQ(KeyName(vk), name) << vk;
  // Up to 0x45 these codes count up from 0x3A for key 1: key 9 is 0x3A + 8 = 0x42, volume up. Held
  // keys have codes of their own, and for 0xF3 and 0xFC the low digit is the F number, C being 12.
  const std::vector<std::pair<unsigned, std::string>> events{
      {0x3A, "hot key 1"},           {0x3C, "hot key 3"},       {0x42, "volume up"}, {0x45, "next track"},
      {0x46, "previous track held"}, {0x47, "next track held"}, {0xF3, "F3"},        {0xFC, "F12"}};
  for (const auto& [code, name] : events) EXPECT_EQ(KeyEventName(code), name) << code;
}

TEST(TimelineText, TellsObservationsInTheUsersTerms) {
  struct Case {
    std::vector<Observation> seen;
    std::vector<std::string> expected;
  };
  // In the chord row the event arrives between the downs and the ups, yet it is told after the
  // chord, which takes its place from its first stroke. A down and up of the same key make one
  // plain stroke; a half without its partner is told as going down or coming up.
  const std::vector<Case> cases{
      {{{Stream::kTray, "icon-added 131", 0}, {Stream::kTray, "icon special", 1}},
       {"Tessel's icon appears in the notification area; its menu offers both modes",
        "the icon becomes the special function mode icon"}},
      {{{Stream::kLibrary, "library-mode 0", 0}, {Stream::kLibrary, "library-mode 1", 1}},
       {"the capture library is put into special function mode",
        "the capture library is put into standard F1-F12 mode"}},
      {{{Stream::kFirmware, "firmware 5: 22 0E 66", 0}, {Stream::kFirmware, "firmware 5: 03 A2 0E", 1}},
       {"the firmware switches the top row to standard F1-F12 mode", "the firmware gets hot key 5"}},
      {{{Stream::kEvents, "event 0x47 1", 0}, {Stream::kEvents, "event 0xF3 0", 1}},
       {"Tessel hears next track held pressed", "Tessel hears F3 released"}},
      // Held next track: the chord as one, with what it means.
      {{{Stream::kKeys, "down VK_SHIFT", 0},
        {Stream::kKeys, "down VK_CONTROL", 0},
        {Stream::kKeys, "down F", 0},
        {Stream::kEvents, "event 0x47 1", 0},
        {Stream::kKeys, "up F", 0},
        {Stream::kKeys, "up VK_SHIFT", 0},
        {Stream::kKeys, "up VK_CONTROL", 0}},
       {"Windows gets Shift+Ctrl+F (what holding next track sends)", "Tessel hears next track held pressed"}},
      // A modifier whose key never came stays a stroke of its own.
      {{{Stream::kKeys, "down VK_SHIFT", 0}, {Stream::kKeys, "up VK_SHIFT", 1}}, {"Windows gets Shift"}},
      {{{Stream::kKeys, "down VK_SHIFT", 0}, {Stream::kKeys, "down F", 1}},
       {"Windows gets Shift going down", "Windows gets F going down"}},
      {{{Stream::kKeys, "up VK_F3", 0}}, {"Windows gets F3 coming up"}},
  };
  // The first expected sentence labels the row in a failure, so a row needs at least one.
  for (const auto& c : cases) EXPECT_EQ(Texts(TellObservations(c.seen)), c.expected) << c.expected.front();
}

// Each down and up is first joined into one stroke, so 28 observations become 14 equal lines, and
// only those are folded. Without the joining, downs and ups would alternate and no run would form.
TEST(TimelineText, SumsUpAHeldKeysRepeats) {
  std::vector<Observation> seen;
  for (int i = 0; i < 14; ++i) {
    seen.push_back({Stream::kKeys, "down VK_VOLUME_UP", 600.0 + 30 * i});
    seen.push_back({Stream::kKeys, "up VK_VOLUME_UP", 600.0 + 30 * i});
  }
  EXPECT_EQ(Texts(TellObservations(seen)), std::vector<std::string>{"Windows gets Volume Up, every 30 ms, 14 times"});
  // Firmware writes are folded in the same way: four at 150, 300, 450 and 600 give a pace of 150
  // ms.
  std::vector<Observation> hotKey;
  for (int i = 0; i < 4; ++i) hotKey.push_back({Stream::kFirmware, "firmware 5: 03 A2 0E", 150.0 + 150 * i});
  EXPECT_EQ(Texts(TellObservations(hotKey)),
            std::vector<std::string>{"the firmware gets hot key 5, every 150 ms, 4 times"});
}

// The title is an optional second argument; without it the sentence simply leaves the title out.
TEST(TimelineText, BalloonCarriesItsTitleWhenSeen) {
  const std::vector<Observation> seen{{Stream::kTray, "balloon standard", 0}};
  EXPECT_EQ(Texts(TellObservations(seen)), std::vector<std::string>{"a balloon says \"Standard F1-F12 mode\""});
  EXPECT_EQ(Texts(TellObservations(seen, "Function Keys mode")),
            std::vector<std::string>{"a balloon titled \"Function Keys mode\" says \"Standard F1-F12 mode\""});
}

// The mode is carried along from step to step. The state file says mode=0, so key 3 is told as F3
// in standard mode; after the tray choice of special mode, key 9 is volume up.
TEST(TimelineText, TellsActionsWithModesKeysAndFiles) {
  const ParseResult parsed = ParseScenario(
      "modefile \"mode=0\"\n"
      "start\n"
      "press 3 keyboard\n"
      "wait 800\n"
      "release 3 keyboard\n"
      "tray special\n"
      "press 9 keyboard\n"
      "wait 100\n"
      "config Huxel.ini \"[Setup]\\r\\nTPMX=1\\r\\n\"\n"
      "check file Kor.ini \"mode=1\"\n",
      "test.scn");
  ASSERT_TRUE(parsed.scenario) << parsed.error;
  const auto& actions = parsed.scenario->actions;
  // Must hold before the loop below, which uses one index for both the actions and the ten
  // expected sentences.
  ASSERT_EQ(actions.size(), 10U);
  // File content of several lines is set out below its sentence, one marked line each; the final
  // line break adds no empty line.
  const std::vector<std::string> expected{
      "the mode state file (Kor.ini) reads \"mode=0\": standard F1-F12 mode",
      "Tessel.exe starts, as at logon",
      "you press top-row key 3 (F3: standard F1-F12 mode)",
      "you hold it down for 800 ms",
      "you let go of top-row key 3",
      "you choose \"Special function mode\" in the tray menu",
      "you press top-row key 9 (volume up)",
      "you hold it down for 100 ms",
      "Huxel.ini next to the program reads:\n                 | [Setup]\n                 | TPMX=1",
      "check: the mode state file (Kor.ini) reads \"mode=1\" (special function mode)",
  };
  // The whole list is handed over with the index: the wait at index 3 is told as holding a key
  // because the press at index 2 has not been released yet.
  for (std::size_t i = 0; i < actions.size(); ++i) EXPECT_EQ(TellAction(actions, i), expected[i]) << i;
}

}  // namespace
}  // namespace scenario
