// What a support engineer sees of the shipped Tessel.exe on the debugger output (DebugView): the WMI
// connection's lines and every failure shown to the user, each with "Tessel: " in front.
#include <gtest/gtest.h>

#include "tests/e2e/debugger_output_reader.h"
#include "tests/e2e/running_tessel.h"
#include "version.h"

namespace tessel::testing {
namespace {

using Lines = std::vector<std::string>;

// The start's own line, with the mode it applied and where the mode came from.
std::string StartLine(const char* mode) {
  return "Tessel: Tessel " TESSEL_FILE_VERSION_TEXT " started: " + std::string(mode) + "\n";
}

// The mode state file's mode, as the start's line names it (earlier tests of this prefix leave either).
const char* SavedModeText() {
  return ReadTextFile(L"C:\\Users\\Public\\TAVRO\\Kor.ini").rfind("mode=0", 0) == 0
             ? "Standard F1-F12 mode (from file)"
             : "Special function mode (from file)";
}

Lines WaitForLines(DebuggerOutputReader& reader, DWORD pid, std::size_t count) {
  Eventually([&] { return reader.LinesOf(pid).size() >= count; });
  ::Sleep(300);  // a line too many shows too
  return reader.LinesOf(pid);
}

TEST(TesselDiagnostics, ConnectionLineReachesTheDebuggerOutput) {
  DebuggerOutputReader reader;
  ASSERT_TRUE(reader.Ready());
  RunningTessel tessel;
  ASSERT_NE(tessel.dialog(), nullptr);
  EXPECT_EQ(WaitForLines(reader, tessel.process().id, 2),
            (Lines{"Tessel: Connected to ROOT\\WMI WMI namespace\n", StartLine(SavedModeText())}));
}

// Wine's per-program DLL settings: with its WMI provider switched off the locator cannot be created.
TEST(TesselDiagnostics, ConnectionFailureReachesTheDebuggerOutput) {
  static constexpr wchar_t kKey[] = L"Software\\Wine\\AppDefaults\\Tessel.exe\\DllOverrides";
  const wchar_t disabled[] = L"";
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"wbemprox", REG_SZ, disabled, sizeof(disabled)), ERROR_SUCCESS);
  // Switched on again however the checks end: the next tests need the provider.
  const struct Restore {
    ~Restore() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"wbemprox"); }
  } restore;
  DebuggerOutputReader reader;
  ASSERT_TRUE(reader.Ready());
  RunningTessel tessel;
  ASSERT_NE(tessel.dialog(), nullptr);
  const Lines lines = WaitForLines(reader, tessel.process().id, 2);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].rfind("Tessel: Failed to create IWbemLocator object. Err code = 0x", 0), 0U) << lines[0];
  EXPECT_EQ(lines[0].back(), '\n');
  EXPECT_EQ(lines[1], StartLine("Standard F1-F12 mode (from none)"));
}

// With every firmware write refused, each "Write fail!" box the user gets is on the debugger output
// too, with the same text, before the box waits for its OK.
TEST(TesselDiagnostics, EveryMessageBoxTextReachesTheDebuggerOutput) {
  DebuggerOutputReader reader;
  ASSERT_TRUE(reader.Ready());
  RunningTessel tessel(TesselExe(), L"", {L"TESSEL_SIM_FIRMWARE_REFUSE=0:0x80041008"});
  ASSERT_NE(tessel.dialog(), nullptr);
  const DWORD pid = tessel.process().id;
  Lines expected = {"Tessel: Connected to ROOT\\WMI WMI namespace\n"};
  while (const auto box = WaitForMessageBox(pid, 5s)) {
    expected.push_back("Tessel: " + std::string(box->text.begin(), box->text.end()) + "\n");
    EXPECT_EQ(WaitForLines(reader, pid, expected.size()), expected) << "while the box is shown";
    ASSERT_TRUE(Dismiss(box->window));
  }
  EXPECT_GE(expected.size(), 3U) << "fewer message boxes than refused writes";
  EXPECT_EQ(expected.back(), "Tessel: Write fail! 80041008\n");
  expected.push_back(StartLine(SavedModeText()));
  EXPECT_EQ(WaitForLines(reader, pid, expected.size()), expected);
}

}  // namespace
}  // namespace tessel::testing
