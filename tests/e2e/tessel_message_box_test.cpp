// Message boxes of the shipped Tessel.exe: with the simulated firmware refusing every write, each
// refused mode write shows "Write fail! ..." under the program's name, and once the box is closed the
// sequence goes on with its next step.
#include <gtest/gtest.h>
#include <windows.h>

#include "sim/driver/sim_driver_client.h"
#include "tests/e2e/running_tessel.h"

namespace tessel::testing {
namespace {

constexpr wchar_t kModeFile[] = L"C:\\Users\\Public\\TAVRO\\Kor.ini";

bool SentStandardMode(const sim::SimDriver& driver) {
  for (const auto& entry : driver.ReadLog()) {
    if (entry.event == sim::LogEvent::Request && entry.code == HXS_IOCTL_MODE_STANDARD) return true;
  }
  return false;
}

TEST(TesselMessageBoxes, EveryRefusedModeWriteShowsWriteFailAndTheSequenceGoesOn) {
  ::DeleteFileW(kFirmwareLog);
  ::CreateDirectoryW(L"C:\\Users\\Public\\TAVRO", nullptr);
  ASSERT_TRUE(WriteTextFile(kModeFile, "mode=0"));
  auto driver = sim::SimDriver::Open();
  ASSERT_TRUE(driver.has_value()) << "the simulated driver is not running";
  ASSERT_TRUE(driver->ClearAll());

  RunningTessel tessel(TesselExe(), L"", {L"TESSEL_SIM_FIRMWARE_REFUSE=0:0x80041008"});
  ASSERT_NE(tessel.dialog(), nullptr);
  std::size_t refusedLine = 0;
  Writes refused;

  // One box per refused write, shown while the program waits: the next write comes only after it.
  const auto expectBoxFor = [&](const std::string& block) {
    SCOPED_TRACE(block);
    const auto box = WaitForMessageBox(tessel.process().id, 15s);
    ASSERT_TRUE(box.has_value()) << "no message box";
    EXPECT_EQ(box->caption, L"Tessel");
    EXPECT_EQ(box->text, L"Write fail! 80041008");
    ::Sleep(300);
    const auto more = FirmwareRefusals(refusedLine);
    refused.insert(refused.end(), more.begin(), more.end());
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back(), block) << "the program went on while its box was open";
    ASSERT_TRUE(Dismiss(box->window));
  };

  // ApplySavedMode at start with "mode=0": its first write, the standard handler's two, its last.
  expectBoxFor("5: 03 A0 FA");
  expectBoxFor("2: 01");
  EXPECT_FALSE(SentStandardMode(*driver)) << "the library was told before the handler's second write";
  expectBoxFor("5: 22 0E 66");
  // The handler goes on after its refused writes: the library gets standard mode.
  EXPECT_TRUE(Eventually([&] { return SentStandardMode(*driver); }));
  expectBoxFor("4: 22 0E");
  EXPECT_EQ(refused, kApplyStandardMode);

  // A mode chosen from the menu: the handler's two refused writes, then the file stays written.
  ::PostMessageW(tessel.dialog(), WM_COMMAND, MAKEWPARAM(ID_MODE_SPECIAL, 0), 0);
  expectBoxFor("2: 01");
  expectBoxFor("5: 22 0E 77");
  EXPECT_EQ(ReadTextFile(kModeFile), "mode=1");
  EXPECT_FALSE(WaitForMessageBox(tessel.process().id, 1s).has_value()) << "a box too many";
  std::size_t acceptedLine = 0;
  EXPECT_EQ(FirmwareWrites(acceptedLine), Writes{}) << "the firmware was to refuse every write";
}

}  // namespace
}  // namespace tessel::testing
