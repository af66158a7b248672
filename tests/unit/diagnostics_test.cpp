// Every failure the tray program shows the user also reaches its diagnostic output, with the same text.
#include <gtest/gtest.h>

#include "common/diagnostic_sink.h"
#include "tessel_fakes.h"
#include "tray/tessel_controller.h"

namespace tessel {
namespace {

using Lines = std::vector<std::string>;
using testing::RecordingPorts;

// The message boxes' texts as the recorded calls hold them, in order.
Lines MessagesOf(const RecordingPorts& ports) {
  Lines texts;
  for (const auto& call : ports.calls) {
    if (call.rfind("Message \"", 0) == 0) texts.push_back(call.substr(9, call.size() - 10));
  }
  return texts;
}

TEST(Diagnostics, EveryMessageBoxTextGoesToTheDiagnosticOutputToo) {
  struct Case {
    const char* name;
    int smbiosResult;
    std::deque<int> commandResults;  // the start-up's four mode writes
    Lines expected;
  };
  const Case cases[] = {
      {"nothing fails", 1, {}, {}},
      {"SMBIOS read fails", -1, {}, {"Read MSSmBios fail ffffffff"}},
      {"every mode write refused",
       1,
       {static_cast<int>(0x80041008), -5, 0, static_cast<int>(0x80041001)},
       {"Write fail! 80041008", "Write fail! fffffffb", "Write fail! 0", "Write fail! 80041001"}},
      {"both", -1, {1, 1, 2, 1}, {"Read MSSmBios fail ffffffff", "Write fail! 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPorts ports;
    ports.smbiosResult = c.smbiosResult;
    ports.commandResults = c.commandResults;
    ports.modeFileLine = "mode=1";
    TesselController dlg(ports.Ports());
    dlg.OnInitDialog();
    EXPECT_EQ(MessagesOf(ports), c.expected);
    // Then the start's own line.
    ASSERT_FALSE(ports.diagnostics.empty());
    EXPECT_EQ(ports.diagnostics.back().rfind("Tessel ", 0), 0U) << ports.diagnostics.back();
    EXPECT_EQ(Lines(ports.diagnostics.begin(), ports.diagnostics.end() - 1), c.expected);
  }
}

// A refused write of a mode switch from the menu is reported both ways too; hot-key writes are not
// looked at, so they report nothing.
// Both reach the debugger output; only the menu's switch shows a box (a hot key repeats while held).
TEST(Diagnostics, RefusedMenuSwitchAndHotKeyWritesAreReportedOnlyTheSwitchInABox) {
  testing::StartedDialog s;
  s.ports.commandResults = {-1, 1, -1, -1};
  s.dlg.OnStandardMode();
  EXPECT_EQ(s.ports.diagnostics, (Lines{"Write fail! ffffffff"}));
  s.ports.calls.clear();
  s.dlg.OnKeyEvent(0x3C, 1);  // hot key 3
  s.dlg.OnKeyEvent(0x3C, 0);
  EXPECT_EQ(s.ports.diagnostics, (Lines{"Write fail! ffffffff", "Hot key 3: Write fail! ffffffff"}));
  EXPECT_EQ(s.ports.calls, (Lines{"Acpi 5: 03 A2 0C"}));
}

TEST(Diagnostics, ResultsAreWrittenAsLowerCaseHexadecimalWithoutLeadingZeros) {
  EXPECT_EQ(common::WithResult("Write fail! ", 0x80041008U), "Write fail! 80041008");
  EXPECT_EQ(common::WithResult("Error code = 0x", 0xFFFFFFFFU), "Error code = 0xffffffff");
  EXPECT_EQ(common::WithResult("x", 0x0AU), "xa");
  EXPECT_EQ(common::WithResult("", 0U), "0");
}

}  // namespace
}  // namespace tessel
