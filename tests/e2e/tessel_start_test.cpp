// The shipped Tessel.exe on the simulated notebook: single instance, hidden dialog, tray icon.
#include <gtest/gtest.h>

#include "contract/huxel_contract.h"
#include "sim/common/notebook_logs.h"
#include "tests/e2e/running_tessel.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;

TEST(TesselStart, SecondStartEndsAtOnceWhileFirstKeepsRunning) {
  RunningTessel first;
  ASSERT_NE(first.dialog(), nullptr);

  const Process second = Start(TesselExe());
  ASSERT_TRUE(second.handle);
  EXPECT_EQ(second.Wait(15s), 0U);
  EXPECT_EQ(MainDialogOf(second.id), nullptr);
  EXPECT_TRUE(first.process().Running());
  EXPECT_EQ(MainDialogOf(first.process().id), first.dialog());

  EXPECT_EQ(first.End(), 0U);
  // Once the first has ended, the mutex is gone and a new start runs.
  RunningTessel third;
  EXPECT_NE(third.dialog(), nullptr);
  EXPECT_TRUE(third.process().Running());
}

TEST(TesselStart, MainDialogIsNeverVisible) {
  ::DeleteFileW(kFirmwareLog);
  RunningTessel tessel;
  ASSERT_NE(tessel.dialog(), nullptr);
  EXPECT_FALSE(::IsWindowVisible(tessel.dialog()));
  // The saved mode's four blocks end the start-up. Until then the dialog manager has yet to show the
  // dialog from its template, which also restores a dialog minimised meanwhile.
  std::size_t firmwareLine = 0;
  ASSERT_EQ(NextWrites(firmwareLine, 4).size(), 4U);

  ::ShowWindow(tessel.dialog(), SW_SHOW);
  ::SetWindowPos(tessel.dialog(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(tessel.dialog(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
  EXPECT_FALSE(::IsWindowVisible(tessel.dialog()));
  EXPECT_FALSE(::IsWindowVisible(tessel.tray()));

  // Minimised, it still stays out of sight and serves its paint messages.
  // The last block may still be on its way out of the start-up: minimise again until it holds.
  for (int attempt = 0; attempt < 50 && ::IsIconic(tessel.dialog()) == FALSE; ++attempt) {
    ::ShowWindow(tessel.dialog(), SW_MINIMIZE);
    ::SendMessageTimeoutW(tessel.dialog(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    if (::IsIconic(tessel.dialog()) == FALSE) ::Sleep(100);
  }
  EXPECT_TRUE(::IsIconic(tessel.dialog()));
  EXPECT_NE(::SendMessageTimeoutW(tessel.dialog(), WM_PAINT, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored), 0);
  EXPECT_FALSE(::IsWindowVisible(tessel.dialog()));
  EXPECT_TRUE(tessel.process().Running());
}

TEST(TesselStart, TrayIconUsesMenu131WhenFirmwareIsReachable) {
  RunningTessel tessel;
  ASSERT_NE(tessel.tray(), nullptr);
  EXPECT_EQ(TesselTrayIconId(tessel.tray()), 131);
}

// Wine's per-program DLL settings: with its WMI provider switched off for Tessel.exe the locator
// cannot be created, so the firmware is out of reach.
class WithoutWmiProvider {
 public:
  static constexpr wchar_t kKey[] = L"Software\\Wine\\AppDefaults\\Tessel.exe\\DllOverrides";
  WithoutWmiProvider() {
    const wchar_t disabled[] = L"";
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"wbemprox", REG_SZ, disabled, sizeof(disabled));
  }
  WithoutWmiProvider(const WithoutWmiProvider&) = delete;
  WithoutWmiProvider& operator=(const WithoutWmiProvider&) = delete;
  ~WithoutWmiProvider() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"wbemprox"); }
};

TEST(TesselStart, TrayIconUsesMenu132WithoutFirmware) {
  const WithoutWmiProvider noWmi;
  RunningTessel tessel;
  ASSERT_NE(tessel.tray(), nullptr);
  EXPECT_EQ(TesselTrayIconId(tessel.tray()), 132);
}

TEST(TesselStart, RunsOnWithoutTheCaptureLibrary) {
  const std::wstring folder = L"C:\\tessel-alone\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyInto(TesselExe(), folder + L"Tessel.exe"));
  ::DeleteFileW((folder + L"Huxel64.dll").c_str());

  RunningTessel tessel(folder + L"Tessel.exe", folder);
  ASSERT_NE(tessel.tray(), nullptr);
  ASSERT_NE(tessel.dialog(), nullptr);
  EXPECT_TRUE(tessel.process().Running());
  EXPECT_EQ(tessel.End(), 0U);
}

// The capture library is taken from the program's own folder only: a Huxel64.dll in the current folder
// (anyone may put one in a folder a program is started from) is not loaded in its place.
TEST(TesselStart, TakesTheCaptureLibraryFromItsOwnFolderOnly) {
  const std::wstring planted = L"C:\\tessel-planted\\";
  ::CreateDirectoryW(planted.c_str(), nullptr);
  ASSERT_TRUE(CopyInto(BinFolder() + L"Huxel64.dll", planted + L"Huxel64.dll"));
  struct Case {
    const char* name;
    bool besideTheProgram;
  };
  for (const Case c : {Case{"only in the current folder", false}, Case{"beside the program", true}}) {
    SCOPED_TRACE(c.name);
    const std::wstring folder = c.besideTheProgram ? L"C:\\tessel-beside\\" : L"C:\\tessel-without\\";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyInto(TesselExe(), folder + L"Tessel.exe"));
    if (c.besideTheProgram) {
      ASSERT_TRUE(CopyInto(BinFolder() + L"Huxel64.dll", folder + L"Huxel64.dll"));
    }
    ::DeleteFileW(kFirmwareLog);
    RunningTessel tessel(folder + L"Tessel.exe", planted);
    ASSERT_NE(tessel.dialog(), nullptr);
    std::size_t firmwareLine = 0;
    ASSERT_EQ(NextWrites(firmwareLine, 4).size(), 4U) << "the start-up did not end";
    const HWND capture = FindProcessWindow(tessel.process().id, L"Huxel_DLL_Keyboard");
    EXPECT_EQ(capture != nullptr, c.besideTheProgram);
    EXPECT_EQ(tessel.End(), 0U);
  }
}

// Started from another working directory, the program reads FnKeyConfig.ini next to its own file:
// hot key 1 then opens the configured address.
TEST(TesselStart, FindsItsConfigurationNextToItselfFromAnotherFolder) {
  ASSERT_TRUE(InstallFakeBrowser());
  const std::wstring folder = L"C:\\tessel-config\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyInto(TesselExe(), folder + L"Tessel.exe"));
  ASSERT_TRUE(CopyInto(BinFolder() + L"Huxel64.dll", folder + L"Huxel64.dll"));
  ASSERT_TRUE(WriteTextFile(folder + L"FnKeyConfig.ini", "[F1_URL]\r\nurl=http://configured.example/page?m=V_SKU\r\n"));

  RunningTessel tessel(folder + L"Tessel.exe", L"C:\\windows");
  ASSERT_NE(tessel.dialog(), nullptr);
  ::PostMessageW(tessel.dialog(), ::RegisterWindowMessageW(huxel::kKeyEventMessageName), 0x3A, 1);
  const std::string started = WaitForBrowser();
  EXPECT_NE(started.find("http://configured.example/page?m="), std::string::npos) << started;
}

// The firmware's model number carries a space and an '&': in a configured address both arrive encoded,
// so the browser gets one address with the whole model number.
TEST(TesselStart, ConfiguredAddressCarriesTheIdentityEncoded) {
  ASSERT_TRUE(InstallFakeBrowser());
  const std::wstring folder = L"C:\\tessel-identity\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyInto(TesselExe(), folder + L"Tessel.exe"));
  ASSERT_TRUE(CopyInto(BinFolder() + L"Huxel64.dll", folder + L"Huxel64.dll"));
  ASSERT_TRUE(
      WriteTextFile(folder + L"FnKeyConfig.ini", "[F1_URL]\r\nurl=http://configured.example/page?m=V_SKU&s=V_SER\r\n"));

  RunningTessel tessel(folder + L"Tessel.exe", folder,
                       {L"TESSEL_SIM_SMBIOS_FILE=C:\\tessel-sim\\smbios-sku-space-amp.bin"});
  ASSERT_NE(tessel.dialog(), nullptr);
  ::PostMessageW(tessel.dialog(), ::RegisterWindowMessageW(huxel::kKeyEventMessageName), 0x3A, 1);
  const std::string started = WaitForBrowser();
  EXPECT_NE(started.find(" http://configured.example/page?m=TV%2014%26X&s=SN-77"), std::string::npos) << started;
}

}  // namespace
}  // namespace tessel::testing
