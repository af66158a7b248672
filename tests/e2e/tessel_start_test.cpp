// The shipped Tessel.exe on the simulated notebook: single instance, hidden dialog, tray icon.
#include <gtest/gtest.h>

#include "sim/common/win_process.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;

std::wstring TesselExe() { return BinFolder() + L"Tessel.exe"; }

HWND MainDialogOf(DWORD pid) { return FindProcessWindow(pid, L"#32770", L"Tessel"); }
HWND TrayWindowOf(DWORD pid) { return FindProcessWindow(pid, L"TesselTray"); }

// A running Tessel whose tray icon exists, ended through its dialog (WM_CLOSE) when the test ends.
class RunningTessel {
 public:
  explicit RunningTessel(const std::wstring& exe = TesselExe(), const std::wstring& folder = L"",
                         const std::vector<std::wstring>& environment = {})
      : m_process(Start(exe, L"", folder, environment)) {
    m_tray = WaitForWindow([this] { return TrayWindowOf(m_process.id); }, 30s);
    m_dialog = WaitForWindow([this] { return MainDialogOf(m_process.id); }, 30s);
  }
  RunningTessel(const RunningTessel&) = delete;
  RunningTessel& operator=(const RunningTessel&) = delete;
  ~RunningTessel() { End(); }

  DWORD End() {
    if (!m_process.Running()) return m_process.Wait(0ms);
    if (m_dialog != nullptr) ::PostMessageW(m_dialog, WM_CLOSE, 0, 0);
    const DWORD code = m_process.Wait(15s);
    if (code == STILL_ACTIVE) ::TerminateProcess(m_process.handle.get(), 1);
    return code;
  }

  const Process& process() const { return m_process; }
  HWND dialog() const { return m_dialog; }
  HWND tray() const { return m_tray; }

 private:
  Process m_process;
  HWND m_dialog = nullptr;
  HWND m_tray = nullptr;
};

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
  RunningTessel tessel;
  ASSERT_NE(tessel.dialog(), nullptr);
  EXPECT_FALSE(::IsWindowVisible(tessel.dialog()));

  ::ShowWindow(tessel.dialog(), SW_SHOW);
  ::SetWindowPos(tessel.dialog(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(tessel.dialog(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
  EXPECT_FALSE(::IsWindowVisible(tessel.dialog()));
  EXPECT_FALSE(::IsWindowVisible(tessel.tray()));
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

// Wine starts its own iexplore.exe unless told to prefer the one we put in its place.
class FakeBrowser {
 public:
  static constexpr wchar_t kLog[] = L"C:\\tessel-sim\\browser.log";
  FakeBrowser() {
    m_installed = CopyInto(BinFolder() + L"fake_iexplore.exe", L"C:\\windows\\system32\\iexplore.exe");
    const wchar_t native[] = L"native";
    ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", L"iexplore.exe", REG_SZ, native,
                      sizeof(native));
    ::DeleteFileW(kLog);
  }
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;
  [[nodiscard]] bool installed() const { return m_installed; }
  // The command lines the browser was started with so far, after waiting for at least one.
  static std::string WaitForLog() {
    for (int i = 0; i < 200; ++i) {
      if (std::string text = ReadTextFile(kLog); !text.empty()) return text;
      ::Sleep(50);
    }
    return {};
  }

 private:
  bool m_installed = false;
};

// Started from another working directory, the program reads FnKeyConfig.ini next to its own file:
// hot key 1 then opens the configured address.
TEST(TesselStart, FindsItsConfigurationNextToItselfFromAnotherFolder) {
  const FakeBrowser browser;
  ASSERT_TRUE(browser.installed());
  const std::wstring folder = L"C:\\tessel-config\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyInto(TesselExe(), folder + L"Tessel.exe"));
  ASSERT_TRUE(CopyInto(BinFolder() + L"Huxel64.dll", folder + L"Huxel64.dll"));
  ASSERT_TRUE(WriteTextFile(folder + L"FnKeyConfig.ini", "[F1_URL]\r\nurl=http://configured.example/page?m=V_SKU\r\n"));

  RunningTessel tessel(folder + L"Tessel.exe", L"C:\\windows");
  ASSERT_NE(tessel.dialog(), nullptr);
  ::PostMessageW(tessel.dialog(), ::RegisterWindowMessageW(L"Huxel_GetKeyEvent"), 0x3A, 1);
  const std::string log = FakeBrowser::WaitForLog();
  EXPECT_NE(log.find("http://configured.example/page?m="), std::string::npos) << log;
}

}  // namespace
}  // namespace tessel::testing
