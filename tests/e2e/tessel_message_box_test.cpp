// Message boxes of the shipped Tessel.exe: with the simulated firmware refusing every write, each
// refused mode write shows "Write fail! ..." under the program's name, and once the box is closed the
// sequence goes on with its next step. The firmware refuses either the block's setting or the
// instance's write-back, which alone hands it the block.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "sim/driver/sim_driver_client.h"
#include "tests/e2e/running_tessel.h"

namespace tessel::testing {
namespace {

bool SentStandardMode(const sim::SimDriver& driver) {
  for (const auto& entry : driver.ReadLog()) {
    if (entry.event == sim::LogEvent::Request && entry.code == HXS_IOCTL_MODE_STANDARD) return true;
  }
  return false;
}

// How the firmware refuses every write: the simulated firmware's setting, and the text of each box.
struct Refusal {
  const char* name;
  const wchar_t* setting;
  const wchar_t* text;
};

void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

class TesselMessageBoxes : public ::testing::TestWithParam<Refusal> {};

TEST_P(TesselMessageBoxes, EveryRefusedModeWriteShowsWriteFailAndTheSequenceGoesOn) {
  const Refusal& refusal = GetParam();
  ::DeleteFileW(kFirmwareLog);
  ::CreateDirectoryW(L"C:\\Users\\Public\\TAVRO", nullptr);
  ASSERT_TRUE(WriteTextFile(kModeFile, "mode=0"));
  auto driver = sim::SimDriver::Open();
  ASSERT_TRUE(driver.has_value()) << "the simulated driver is not running";
  ASSERT_TRUE(driver->ClearAll());

  RunningTessel tessel(TesselExe(), L"", {refusal.setting});
  ASSERT_NE(tessel.dialog(), nullptr);
  std::size_t refusedLine = 0;
  Writes refused;

  // One box per refused write, shown while the program waits: the next write comes only after it.
  const auto expectBoxFor = [&](const std::string& block) {
    SCOPED_TRACE(block);
    const auto box = WaitForMessageBox(tessel.process().id, 15s);
    ASSERT_TRUE(box.has_value()) << "no message box";
    EXPECT_EQ(box->caption, L"Tessel");
    EXPECT_EQ(box->text, refusal.text);
    ::Sleep(300);
    const auto more = FirmwareRefusals(refusedLine);
    refused.insert(refused.end(), more.begin(), more.end());
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back(), block) << "the program went on while its box was open";
    ASSERT_TRUE(Dismiss(box->window));
  };

  // ApplySavedMode at start with "mode=0": its first write, the standard handler's two, its last.
  ASSERT_NO_FATAL_FAILURE(expectBoxFor("5: 03 A0 FA"));
  ASSERT_NO_FATAL_FAILURE(expectBoxFor("2: 01"));
  EXPECT_FALSE(SentStandardMode(*driver)) << "the library was told before the handler's second write";
  ASSERT_NO_FATAL_FAILURE(expectBoxFor("5: 22 0E 66"));
  // The handler goes on after its refused writes: the library gets standard mode.
  EXPECT_TRUE(Eventually([&] { return SentStandardMode(*driver); }));
  ASSERT_NO_FATAL_FAILURE(expectBoxFor("4: 22 0E"));
  EXPECT_EQ(refused, kApplyStandardMode);

  // A mode chosen from the menu: the handler's two refused writes, then the file stays written.
  ::PostMessageW(tessel.dialog(), WM_COMMAND, MAKEWPARAM(ID_MODE_SPECIAL, 0), 0);
  ASSERT_NO_FATAL_FAILURE(expectBoxFor("2: 01"));
  ASSERT_NO_FATAL_FAILURE(expectBoxFor("5: 22 0E 77"));
  EXPECT_EQ(ReadTextFile(kModeFile), "mode=1");
  EXPECT_FALSE(WaitForMessageBox(tessel.process().id, 1s).has_value()) << "a box too many";
  std::size_t acceptedLine = 0;
  EXPECT_EQ(FirmwareWrites(acceptedLine), Writes{}) << "the firmware was to refuse every write";
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, TesselMessageBoxes,
    ::testing::Values(Refusal{"RefusedSetting", L"TESSEL_SIM_FIRMWARE_REFUSE=0:0x80041008", L"Write fail! 80041008"},
                      // Put only changed the local copy: the firmware never got the block.
                      Refusal{"RefusedWriteBack", L"TESSEL_SIM_FIRMWARE_REFUSE_PUTINSTANCE=0:0x80041003",
                              L"Write fail! 80041003"}),
    [](const ::testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessel::testing
