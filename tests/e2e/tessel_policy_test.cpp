// Group Policy and the event log with the shipped Tessel.exe on the simulated notebook: a mode
// enforced before the start wins over Kor.ini on the firmware and in the capture library and leaves
// the file alone; a policy changed while it runs, and announced as Group Policy announces a refresh,
// is applied; an invalid value is ignored and said so; firmware failures kept out of boxes still reach
// the debugger output. tests/e2e/event_strings_test.sh runs this with Wine's eventlog channel on and
// checks the events' strings that ReportEventW got.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "sim/driver/sim_driver_client.h"
#include "tests/e2e/debugger_output_reader.h"
#include "tests/e2e/fresh_notebook.h"
#include "tests/e2e/running_tessel.h"
#include "tray/policy.h"

namespace tessel::testing {
namespace {

void SetPolicyNumber(const wchar_t* name, DWORD value) {
  ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPolicyKey, name, REG_DWORD, &value, sizeof(value)), ERROR_SUCCESS);
}

// As Group Policy announces a refresh: WM_SETTINGCHANGE naming the area "Policy".
void AnnounceRefresh(HWND window) {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy"), SMTO_BLOCK, 10000, &result);
}

class TesselPolicy : public FreshNotebook {
 protected:
  void SetUp() override {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicyKey);
    ::CreateDirectoryW(kModeFolder, nullptr);
    FreshNotebook::SetUp();
  }
  void TearDown() override { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicyKey); }

  // The capture library's last mode request to the driver.
  std::string LastModeRequest() const {
    std::string last;
    for (const auto& entry : m_driver->ReadLog()) {
      if (entry.event == sim::LogEvent::Request &&
          (entry.code == HXS_IOCTL_MODE_SPECIAL || entry.code == HXS_IOCTL_MODE_STANDARD)) {
        last = sim::RequestName(entry.code);
      }
    }
    return last;
  }
  bool LibraryIn(const char* request) const {
    return Eventually([&] { return LastModeRequest() == request; });
  }
};

TEST_F(TesselPolicy, ModeEnforcedBeforeTheStartWinsOverTheSavedModeAndLeavesTheFile) {
  ASSERT_TRUE(WriteTextFile(kModeFile, "mode=1"));
  SetPolicyNumber(kPolicyFnKeyMode, 0);
  RunningTessel tessel;
  ASSERT_NE(tessel.dialog(), nullptr);
  EXPECT_EQ(NextWrites(m_firmwareLine, 4), kApplyStandardMode);
  EXPECT_TRUE(LibraryIn("MODE_STANDARD"));
  // The other item's command, as a click on it would send it: nothing changes.
  ::SendMessageW(tessel.dialog(), WM_COMMAND, ID_MODE_SPECIAL, 0);
  EXPECT_EQ(NextWrites(m_firmwareLine, 1, 1s), Writes{});
  EXPECT_EQ(ReadTextFile(kModeFile), "mode=1") << "the users' choice was overwritten";
  EXPECT_EQ(tessel.End(), 0U);
}

TEST_F(TesselPolicy, PolicyChangedWhileRunningIsAppliedWhenAnnounced) {
  ASSERT_TRUE(WriteTextFile(kModeFile, "mode=1"));
  RunningTessel tessel;
  ASSERT_NE(tessel.dialog(), nullptr);
  ASSERT_EQ(NextWrites(m_firmwareLine, 4), kApplySpecialMode);
  ASSERT_TRUE(LibraryIn("MODE_SPECIAL"));

  SetPolicyNumber(kPolicyFnKeyMode, 0);
  AnnounceRefresh(tessel.dialog());
  EXPECT_EQ(NextWrites(m_firmwareLine, 4), kApplyStandardMode);
  EXPECT_TRUE(LibraryIn("MODE_STANDARD"));

  // Removed: the users' choice in the file applies again.
  ASSERT_EQ(::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kPolicyKey, kPolicyFnKeyMode), ERROR_SUCCESS);
  AnnounceRefresh(tessel.dialog());
  EXPECT_EQ(NextWrites(m_firmwareLine, 4), kApplySpecialMode);
  EXPECT_TRUE(LibraryIn("MODE_SPECIAL"));
  EXPECT_EQ(ReadTextFile(kModeFile), "mode=1");
  EXPECT_EQ(tessel.End(), 0U);
}

// FnKeyMode 5 is ignored (the file's standard mode applies) and said so; with ShowFirmwareErrors 0
// the refused writes show no box but reach the debugger output.
TEST_F(TesselPolicy, InvalidValueIsIgnoredAndFailuresWithoutBoxesStillReachTheDebuggerOutput) {
  ASSERT_TRUE(WriteTextFile(kModeFile, "mode=0"));
  SetPolicyNumber(kPolicyFnKeyMode, 5);
  SetPolicyNumber(kPolicyShowFirmwareErrors, 0);
  DebuggerOutputReader reader;
  ASSERT_TRUE(reader.Ready());
  RunningTessel tessel(TesselExe(), L"", {L"TESSEL_SIM_FIRMWARE_REFUSE=0:0x80041008:2"});
  ASSERT_NE(tessel.dialog(), nullptr);
  const DWORD pid = tessel.process().id;
  EXPECT_TRUE(LibraryIn("MODE_STANDARD")) << "the file's mode did not apply";
  EXPECT_FALSE(WaitForMessageBox(pid, 2s).has_value()) << "a box despite the policy";
  ASSERT_TRUE(Eventually([&] {
    const auto lines = reader.LinesOf(pid);
    return std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
             return line.find(" started: ") != std::string::npos;
           }) != lines.end();
  }));
  const auto lines = reader.LinesOf(pid);
  const auto has = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), "Tessel: " + text + "\n") != lines.end();
  };
  EXPECT_TRUE(has("Policy FnKeyMode is ignored: 5 is not 0 or 1"));
  EXPECT_TRUE(has("Policy ShowFirmwareErrors applies: firmware failures only in the event log"));
  EXPECT_TRUE(has("Write fail! 80041008"));
  EXPECT_EQ(tessel.End(), 0U);
}

}  // namespace
}  // namespace tessel::testing
