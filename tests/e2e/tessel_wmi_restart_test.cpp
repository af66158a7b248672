// Tessel.exe across a restart of the WMI service: the simulated firmware drops the connection that the
// program made at start, and the next firmware write connects again, with the start's diagnostic line,
// and reaches the firmware without a "Write fail!" box.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

#include "sim/firmware/sim_settings.h"
#include "tests/e2e/debugger_output_reader.h"
#include "tests/e2e/running_tessel.h"
#include "version.h"

namespace tessel::testing {
namespace {

using Lines = std::vector<std::string>;

constexpr char kConnectedLine[] = "Tessel: Connected to ROOT\\WMI WMI namespace\n";

// The firmware log's lines without their time stamps.
Lines FirmwareLogLines() {
  Lines lines;
  std::istringstream in(ReadTextFile(kFirmwareLog));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line.substr(line.find(' ') + 1));
  }
  return lines;
}

// A command block as the firmware log shows it: the given leading bytes, then zeros up to 64 bytes.
std::string Block(std::string leading) {
  for (std::size_t i = (leading.size() + 1) / 3; i < 64; ++i) leading += " 00";
  return leading;
}

// Sets (or with null, removes) the drop setting where the simulated firmware inside Tessel.exe reads it.
bool SetDrop(const wchar_t* value) {
  if (value == nullptr) {
    const LSTATUS status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, sim::kSettingsKey, sim::kDropVariable);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
  }
  const auto bytes = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t));
  return ::RegSetKeyValueW(HKEY_CURRENT_USER, sim::kSettingsKey, sim::kDropVariable, REG_SZ, value, bytes) ==
         ERROR_SUCCESS;
}

TEST(TesselWmiRestart, AMenuChoiceAfterADroppedConnectionReachesTheFirmwareWithoutABox) {
  ::DeleteFileW(kFirmwareLog);
  ::DeleteFileW(L"C:\\Users\\Public\\TAVRO\\Kor.ini");
  ASSERT_TRUE(SetDrop(nullptr));
  DebuggerOutputReader reader;
  ASSERT_TRUE(reader.Ready());
  RunningTessel tessel;
  ASSERT_NE(tessel.dialog(), nullptr);
  const DWORD pid = tessel.process().id;
  std::size_t writeLine = 0;
  ASSERT_EQ(NextWrites(writeLine, 4), kApplySpecialMode);
  const std::size_t startLines = FirmwareLogLines().size();

  // The service restarts: the connection made at start is gone.
  ASSERT_TRUE(SetDrop(L"1"));
  ::PostMessageW(tessel.dialog(), WM_COMMAND, MAKEWPARAM(ID_MODE_STANDARD, 0), 0);
  EXPECT_EQ(NextWrites(writeLine, 2), (Writes{"2: 01", "5: 22 0E 66"}));
  EXPECT_FALSE(WaitForMessageBox(pid, 2s).has_value()) << "a box for a write that reached the firmware";

  // The first write met the dropped connection and made a new one, on which both writes went.
  Lines afterStart = FirmwareLogLines();
  afterStart.erase(afterStart.begin(), afterStart.begin() + static_cast<std::ptrdiff_t>(startLines));
  EXPECT_EQ(afterStart, (Lines{"query WMIACPI_IO failed 80010108 dropped", "connect ROOT\\WMI", "query WMIACPI_IO",
                               "put 0 " + Block("01 10 02 01 01"), "putinstance 0 flags=1", "query WMIACPI_IO",
                               "put 0 " + Block("01 10 05 03 22 0E 66"), "putinstance 0 flags=1"}));
  // Connected again with the start's steps: its one line once more, and no failure reported.
  const Lines lines = reader.LinesOf(pid);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], kConnectedLine);
  EXPECT_EQ(lines[1].rfind("Tessel: Tessel " TESSEL_FILE_VERSION_TEXT " started: ", 0), 0U) << lines[1];
  EXPECT_EQ(lines[2], kConnectedLine);
  EXPECT_TRUE(SetDrop(nullptr));
}

}  // namespace
}  // namespace tessel::testing
