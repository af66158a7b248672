// The shipped Tessel.exe against a firmware whose WMI data block refuses the user, as the default
// security of a data block does on Windows for a program that runs unelevated. The query returns at
// once (WBEM_FLAG_RETURN_IMMEDIATELY) and the refusal comes from the enumeration: each mode write
// shows its "Write fail!" box with the code, and a refused SMBIOS block its "Read MSSmBios fail" box,
// where a refusal read as "no instance" once passed for success.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>

#include "sim/firmware/sim_settings.h"
#include "tests/e2e/running_tessel.h"

namespace tessel::testing {
namespace {

// The firmware log's lines that say an enumeration was refused.
std::size_t RefusedEnumerations(const std::string& className) {
  std::istringstream in(ReadTextFile(kFirmwareLog));
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("enumerate " + className + " refused") != std::string::npos) ++count;
  }
  return count;
}

std::wstring Setting(const std::wstring& value) { return std::wstring(sim::kRefuseEnumerationVariable) + L"=" + value; }

void PrepareModeFile(const char* content) {
  ::DeleteFileW(kFirmwareLog);
  ::CreateDirectoryW(kModeFolder, nullptr);
  ASSERT_TRUE(WriteTextFile(kModeFile, content));
}

// ApplySavedMode at start makes four writes; each is refused by the enumeration and shows its box, one
// after the other, and the firmware gets none of the blocks.
TEST(TesselFirmwareRefusal, ARefusedDataBlockShowsFourWriteFailBoxesAtStart) {
  ASSERT_NO_FATAL_FAILURE(PrepareModeFile("mode=1"));
  RunningTessel tessel(TesselExe(), L"", {Setting(L"WMIACPI_IO:0x80041003")});
  ASSERT_NE(tessel.dialog(), nullptr);
  for (int box = 1; box <= 4; ++box) {
    SCOPED_TRACE("box " + std::to_string(box));
    const auto seen = WaitForMessageBox(tessel.process().id, 15s);
    ASSERT_TRUE(seen.has_value()) << "no message box";
    EXPECT_EQ(seen->caption, L"Tessel");
    EXPECT_EQ(seen->text, L"Write fail! 80041003");
    // The program waits for the box: its next write comes only after it.
    ::Sleep(300);
    EXPECT_EQ(RefusedEnumerations("WMIACPI_IO"), static_cast<std::size_t>(box));
    ASSERT_TRUE(Dismiss(seen->window));
  }
  EXPECT_FALSE(WaitForMessageBox(tessel.process().id, 1s).has_value()) << "a box too many";
  std::size_t line = 0;
  EXPECT_EQ(FirmwareWrites(line), Writes{}) << "the firmware was to get no block";
}

// The SMBIOS block refused: one box with the refusal's code, and once it is closed the start goes on
// and applies the saved mode, whose writes the firmware takes.
TEST(TesselFirmwareRefusal, ARefusedSmbiosBlockShowsOneReadBoxThenTheSavedModeApplies) {
  ASSERT_NO_FATAL_FAILURE(PrepareModeFile("mode=0"));
  RunningTessel tessel(TesselExe(), L"", {Setting(L"MSSmBios_RawSMBiosTables:0x80041003")});
  ASSERT_NE(tessel.dialog(), nullptr);
  const auto seen = WaitForMessageBox(tessel.process().id, 15s);
  ASSERT_TRUE(seen.has_value()) << "no message box";
  EXPECT_EQ(seen->caption, L"Tessel");
  EXPECT_EQ(seen->text, L"Read MSSmBios fail 80041003");
  EXPECT_EQ(RefusedEnumerations("MSSmBios_RawSMBiosTables"), 1U);
  std::size_t line = 0;
  ::Sleep(300);
  EXPECT_EQ(FirmwareWrites(line), Writes{}) << "the saved mode was applied while the box was open";
  ASSERT_TRUE(Dismiss(seen->window));
  EXPECT_EQ(NextWrites(line, 4), kApplyStandardMode);
  EXPECT_FALSE(WaitForMessageBox(tessel.process().id, 1s).has_value()) << "a box too many";
}

}  // namespace
}  // namespace tessel::testing
