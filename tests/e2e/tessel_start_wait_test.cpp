// The shipped Tessel.exe while its start waits for the notification area, on a desktop that has none
// yet: our observer (sim/observer) stands between the program and Wine's shell and refuses every add,
// as a real desktop does at logon or under a shell without a notification area; or it answers the first
// add FALSE while the icon lands, as a shell's time-out does. The program answers every message while
// it waits, an end that arrives then leaves nothing attached, and a timed-out add does not hold the
// start up.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "sim/common/notebook_logs.h"
#include "sim/common/tray_pixels.h"
#include "sim/common/win_process.h"
#include "sim/driver/sim_driver_client.h"
#include "tests/e2e/fresh_notebook.h"
#include "tests/e2e/running_tessel.h"

namespace tessel::testing {
namespace {

constexpr wchar_t kObserverLog[] = L"C:\\tessel-sim\\start-wait-observer.log";

// Loads the observer into Tessel when it creates its first window (a global CBT hook of this process).
class ObserverHook {
 public:
  ObserverHook() {
    m_module = ::LoadLibraryW((BinFolder() + L"tessel_observer.dll").c_str());
    if (m_module == nullptr) return;
    const auto procedure =
        reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(::GetProcAddress(m_module, "ObserverCbtProc")));
    if (procedure != nullptr) m_hook = ::SetWindowsHookExW(WH_CBT, procedure, m_module, 0);
  }
  ~ObserverHook() {
    if (m_hook != nullptr) ::UnhookWindowsHookEx(m_hook);
    if (m_module != nullptr) ::FreeLibrary(m_module);
  }
  ObserverHook(const ObserverHook&) = delete;
  ObserverHook& operator=(const ObserverHook&) = delete;
  [[nodiscard]] bool active() const { return m_hook != nullptr; }

 private:
  HMODULE m_module = nullptr;
  HHOOK m_hook = nullptr;
};

class TesselStartWait : public FreshNotebook {
 protected:
  void SetUp() override {
    FreshNotebook::SetUp();
    ::CreateDirectoryW(L"C:\\tessel-sim", nullptr);
    ::DeleteFileW(kObserverLog);
    ASSERT_TRUE(m_hook.active()) << "the observer could not be hooked";
  }
  std::vector<std::wstring> Environment(const wchar_t* tray) const {
    return {std::wstring(L"TESSEL_SIM_TRAY=") + tray, std::wstring(L"TESSEL_SIM_OBSERVER_LOG=") + kObserverLog};
  }
  static std::size_t Count(const std::string& log, const std::string& line) {
    std::size_t count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  }
  // The driver was never opened and nothing was asked of it.
  void ExpectDriverUntouched() const {
    const auto counters = m_driver->GetCounters();
    ASSERT_TRUE(counters.has_value());
    EXPECT_EQ(counters->openHandles[HXS_DEVICE_PLAIN], 0U) << "the driver is open";
    EXPECT_TRUE(m_driver->ReadLog().empty()) << "the driver heard from the program";
  }
  static LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& answered) {
    DWORD_PTR answer = 0;
    answered = ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &answer) != 0;
    return static_cast<LRESULT>(answer);
  }

  ObserverHook m_hook;
};

// The start waits (the notification area refuses the icon, tried again each second). A sign-out's
// WM_ENDSESSION then is answered at once; nothing was loaded or attached before it and nothing is
// after it, and the icon is no longer tried; the close that follows ends the program with 0. An
// installer's Restart Manager (ENDSESSION_CLOSEAPP) ends it at once.
TEST_F(TesselStartWait, AnEndWhileTheStartWaitsForTheShellEndsCleanly) {
  for (const LPARAM flags : {LPARAM{ENDSESSION_LOGOFF}, LPARAM{ENDSESSION_CLOSEAPP}}) {
    SCOPED_TRACE(flags == ENDSESSION_CLOSEAPP ? "Restart Manager" : "sign-out");
    ASSERT_TRUE(m_driver->ClearAll());
    ::DeleteFileW(kObserverLog);
    RunningTessel tessel(TesselExe(), L"", Environment(L"absent"));
    ASSERT_NE(tessel.dialog(), nullptr);
    // Two refused tries: the start is waiting, and its message loop runs meanwhile.
    ASSERT_TRUE(Eventually([] { return Count(ReadTextFile(kObserverLog), "tray add 131 special refused") >= 2; }, 15s))
        << ReadTextFile(kObserverLog);
    bool answered = false;
    EXPECT_EQ(Send(tessel.dialog(), WM_QUERYENDSESSION, 0, flags, answered), TRUE);
    EXPECT_TRUE(answered) << "the waiting start did not answer";
    Send(tessel.dialog(), WM_ENDSESSION, TRUE, flags, answered);
    EXPECT_TRUE(answered) << "the waiting start did not answer";

    if (flags == ENDSESSION_CLOSEAPP) {
      EXPECT_EQ(tessel.process().Wait(15s), 0U) << "the program did not end with 0";
    } else {
      const std::size_t tries = Count(ReadTextFile(kObserverLog), "tray add");
      ::Sleep(2500);
      EXPECT_TRUE(tessel.process().Running()) << "a sign-out ended the process itself";
      EXPECT_EQ(Count(ReadTextFile(kObserverLog), "tray add"), tries) << "the icon was still tried after the end";
      EXPECT_EQ(tessel.End(), 0U);
    }
    const std::string log = ReadTextFile(kObserverLog);
    EXPECT_EQ(log.find("library"), std::string::npos) << "the library was called: " << log;
    EXPECT_TRUE(FirmwareWrites(m_firmwareLine).empty()) << "a mode was applied";
    ExpectDriverUntouched();
  }
}

// The shell's time-out struck on the first add while the icon landed: the start takes the icon over
// and goes on; the keyboard is captured in the saved mode and the icon is there, with no second icon.
TEST_F(TesselStartWait, AnAddThatTimedOutButLandedDoesNotHoldTheStartUp) {
  RunningTessel tessel(TesselExe(), L"", Environment(L"timed-out-add"));
  ASSERT_NE(tessel.dialog(), nullptr);
  EXPECT_EQ(NextWrites(m_firmwareLine, 4), kApplySpecialMode);
  EXPECT_TRUE(ShellHasIcon(tessel.tray(), 131));
  EXPECT_TRUE(Eventually([this] { return m_driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN] == 1U; }));
  const std::string log = ReadTextFile(kObserverLog);
  EXPECT_EQ(Count(log, "tray add"), 1U) << log;
  EXPECT_EQ(tessel.End(), 0U);
}

}  // namespace
}  // namespace tessel::testing
