#include <gtest/gtest.h>

#include "tessel_fakes.h"
#include "tray/tessel_controller.h"

namespace tessel {
namespace {

using testing::RecordingPorts;
using Calls = std::vector<std::string>;

using Started = testing::StartedDialog;

constexpr auto kSpecial = FunctionMode::Special;
constexpr auto kStandard = FunctionMode::Standard;

struct ModeFileCase {
  std::optional<std::string> firstLine;  // nullopt: the file does not open for update
  bool writable;
  std::optional<FunctionMode> expected;
  bool repaired;
};

TEST(ModeFile, ReadingAndRepair) {
  const ModeFileCase cases[] = {
      {"mode=0", true, kStandard, false},
      {"mode=1", true, kSpecial, false},
      {"xxxxx0", true, kStandard, false},  // the first five characters are not looked at
      {"mode=0\n", true, kStandard, false},
      {"mode=2", true, kSpecial, true},            // sixth character neither 0 nor 1
      {"mode=", true, kSpecial, true},             // shorter than six
      {"", true, kSpecial, true},                  // empty file
      {std::nullopt, true, kSpecial, true},        // missing: created as special mode
      {std::nullopt, false, std::nullopt, false},  // neither readable nor creatable
  };
  for (const auto& c : cases) {
    RecordingPorts ports;
    ports.modeFileLine = c.firstLine;
    ports.modeFileWritable = c.writable;
    TesselController dlg(ports.Ports());
    EXPECT_EQ(dlg.ReadModeFile(), c.expected) << c.firstLine.value_or("(missing)");
    const bool wrote = std::find(ports.calls.begin(), ports.calls.end(), "ModeFile.Write mode=1") != ports.calls.end();
    EXPECT_EQ(wrote, c.repaired || !c.writable) << c.firstLine.value_or("(missing)");
    EXPECT_EQ(ports.calls.front(), "ModeFile.Folder");
  }
}

TEST(ModeSwitch, UserChoiceRunsEveryStepAndShowsTheBalloon) {
  Started s;
  s.dlg.OnStandardMode();
  const Calls expected = {
      "ModeFile.Folder", "ModeFile.Write mode=0", "Tray.Icon standard", "Tray.Default 1",  "Acpi 2: 01",
      "Sleep 10",        "Acpi 5: 22 0E 66",      "Huxel.Mode 1",       "Balloon standard"};
  EXPECT_EQ(s.ports.calls, expected);
  s.ports.calls.clear();
  s.dlg.OnSpecialMode();
  const Calls special = {
      "ModeFile.Folder", "ModeFile.Write mode=1", "Tray.Icon special", "Tray.Default 0", "Acpi 2: 01",
      "Sleep 10",        "Acpi 5: 22 0E 77",      "Huxel.Mode 0",      "Balloon special"};
  EXPECT_EQ(s.ports.calls, special);
}

// Menu commands 32773 and 32774 switch modes; 32772 (the single item of menu 132) and others do nothing.
TEST(ModeSwitch, MenuCommandsChooseTheirModes) {
  struct CommandCase {
    unsigned id;
    bool handled;
    const char* modeFileWrite;  // null: nothing happens
  };
  const CommandCase cases[] = {
      {ID_MODE_SPECIAL, true, "ModeFile.Write mode=1"},
      {ID_MODE_STANDARD, true, "ModeFile.Write mode=0"},
      {ID_MODE_STANDARD_ONLY, false, nullptr},
      {2, false, nullptr},  // IDCANCEL, as the dialog manager sends it
  };
  for (const auto& c : cases) {
    Started s;
    EXPECT_EQ(s.dlg.OnCommand(c.id), c.handled) << c.id;
    if (c.modeFileWrite == nullptr) {
      EXPECT_TRUE(s.ports.calls.empty()) << c.id;
    } else {
      ASSERT_GE(s.ports.calls.size(), 2U) << c.id;
      EXPECT_EQ(s.ports.calls[1], c.modeFileWrite) << c.id;
    }
  }
}

TEST(ModeSwitch, RefusedWritesAreReportedAndTheRestStillHappens) {
  Started s;
  s.ports.commandResults = {static_cast<int>(0x80041008), -1};
  s.dlg.OnSpecialMode();
  const Calls expected = {"ModeFile.Folder",
                          "ModeFile.Write mode=1",
                          "Tray.Icon special",
                          "Tray.Default 0",
                          "Acpi 2: 01",
                          "Message \"Write fail! 80041008\"",
                          "Sleep 10",
                          "Acpi 5: 22 0E 77",
                          "Message \"Write fail! ffffffff\"",
                          "Huxel.Mode 0",
                          "Balloon special"};
  EXPECT_EQ(s.ports.calls, expected);
}

// The first and the last write of ApplySavedMode are checked like the handler's: each refusal shows
// its box where it happened, and the sequence goes on.
TEST(ModeSwitch, ApplyReportsRefusedFirstAndLastWritesAndGoesOn) {
  Started s;
  s.ports.commandResults = {-5, 1, 1, static_cast<int>(0x80041001)};
  s.dlg.ApplySavedMode();
  const Calls expected = {"Acpi 5: 03 A0 FA",
                          "Message \"Write fail! fffffffb\"",  // the first write
                          "ModeFile.Folder",
                          "ModeFile.Read",
                          "ModeFile.Folder",
                          "ModeFile.Write mode=1",
                          "Tray.Icon special",
                          "Tray.Default 0",
                          "Acpi 2: 01",
                          "Sleep 10",
                          "Acpi 5: 22 0E 77",
                          "Huxel.Mode 0",
                          "Sleep 10",
                          "Acpi 4: 22 0E",
                          "Message \"Write fail! 80041001\"",  // the last write
                          "Sleep 10"};
  EXPECT_EQ(s.ports.calls, expected);
  EXPECT_TRUE(s.dlg.ShowBalloon());
}

TEST(ModeSwitch, WithoutFirmwareHandlersDoNothingAndApplyOnlySetsTheLibrary) {
  RecordingPorts ports;
  ports.connectResult = -1;
  TesselController dlg(ports.Ports());
  dlg.OnInitDialog();
  ports.calls.clear();
  dlg.OnSpecialMode();
  dlg.OnStandardMode();
  EXPECT_TRUE(ports.calls.empty());
  dlg.ApplySavedMode();
  EXPECT_EQ(ports.calls, Calls{"Huxel.Mode 1"});
}

// A choice that cannot be saved, or an invalid file that cannot be repaired, reaches the event log
// with the system's error; the mode just read and written back unchanged does not (an administrator
// may have made the file read-only to keep a mode).
TEST(ModeSwitch, AWriteThatChangesTheFileAndFailsIsReported) {
  struct Case {
    const char* name;
    std::optional<std::string> line;
    void (*act)(TesselController&);
    Calls facts;
  };
  const Case cases[] = {
      {"a choice", "mode=1", [](TesselController& dlg) { dlg.OnStandardMode(); }, {"300: 5"}},
      {"the repair of an invalid file", "mode=7", [](TesselController& dlg) { dlg.ApplySavedMode(); }, {"300: 5"}},
      {"the mode read, applied again", "mode=0", [](TesselController& dlg) { dlg.ApplySavedMode(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Started s;
    s.ports.facts.clear();
    s.ports.diagnostics.clear();
    s.ports.modeFileLine = c.line;
    s.ports.modeFileWritable = false;
    c.act(s.dlg);
    EXPECT_EQ(s.ports.facts, c.facts);
    EXPECT_EQ(s.ports.diagnostics.size(), c.facts.size());
    for (const auto& line : s.ports.diagnostics) EXPECT_EQ(line, "The mode state file could not be written: error 5");
  }
}

TEST(ModeSwitch, ApplyWithUnusableFileWritesFirmwareButAppliesNoMode) {
  Started s;
  s.ports.modeFileLine.reset();
  s.ports.modeFileWritable = false;
  s.dlg.ApplySavedMode();
  const Calls expected = {"Acpi 5: 03 A0 FA", "ModeFile.Folder", "ModeFile.Read", "ModeFile.Write mode=1",
                          "Sleep 10",         "Acpi 4: 22 0E",   "Sleep 10"};
  EXPECT_EQ(s.ports.calls, expected);
  EXPECT_TRUE(s.dlg.ShowBalloon());
}

}  // namespace
}  // namespace tessel
