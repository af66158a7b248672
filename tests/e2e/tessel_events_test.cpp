// Tessel.exe reacting to what happens while it runs: resume from sleep, the console session going and
// coming back, and a held hot key, seen in the simulated firmware's and driver's logs.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <wtsapi32.h>

#include "contract/huxel_contract.h"
#include "sim/common/notebook_logs.h"
#include "sim/common/tray_pixels.h"
#include "sim/driver/sim_driver_client.h"
#include "tests/e2e/fresh_notebook.h"
#include "tests/e2e/running_tessel.h"

namespace tessel::testing {
namespace {

class TesselEvents : public FreshNotebook {
 protected:
  void SetUp() override {
    FreshNotebook::SetUp();
    if (HasFatalFailure()) return;
    m_tessel = std::make_unique<RunningTessel>();
    ASSERT_NE(m_tessel->dialog(), nullptr);
    // Start-up: no mode file yet, so special function mode is applied and the file created.
    ASSERT_EQ(NextWrites(m_firmwareLine, 4), kApplySpecialMode);
  }
  void TearDown() override { m_tessel.reset(); }

  // The last request the driver got and whether its handle was closed afterwards.
  std::pair<std::uint32_t, bool> LastRequestAndClose() const {
    std::uint32_t last = 0;
    bool closed = false;
    for (const auto& entry : m_driver->ReadLog()) {
      if (entry.event == sim::LogEvent::Request) {
        last = entry.code;
        closed = false;
      }
      if (entry.event == sim::LogEvent::Close) closed = true;
    }
    return {last, closed};
  }
  LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam = 0) const {
    DWORD_PTR answer = 0;
    EXPECT_NE(::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 10000, &answer), 0)
        << "no answer to message " << message;
    return static_cast<LRESULT>(answer);
  }

  std::unique_ptr<RunningTessel> m_tessel;
};

TEST_F(TesselEvents, AutomaticResumeAppliesTheSavedModeAgainOtherPowerEventsDoNothing) {
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(m_tessel->tray(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
  ::SendMessageTimeoutW(m_tessel->tray(), WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
  EXPECT_EQ(NextWrites(m_firmwareLine, 0), Writes{});
  ::SendMessageTimeoutW(m_tessel->tray(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0, SMTO_ABORTIFHUNG, 5000,
                        &ignored);
  EXPECT_EQ(NextWrites(m_firmwareLine, 4), kApplySpecialMode);
}

TEST_F(TesselEvents, ConsoleDisconnectReleasesTheDriverAndConnectAttachesAgain) {
  using sim::LogEvent;
  ASSERT_TRUE(m_driver->ClearAll());
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(m_tessel->dialog(), WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, 0, SMTO_ABORTIFHUNG, 10000,
                        &ignored);
  auto log = m_driver->ReadLog();
  ASSERT_GE(log.size(), 2U);
  EXPECT_EQ(log[log.size() - 2].code, HXS_IOCTL_MODE_RELEASE);
  EXPECT_EQ(log.back().event, LogEvent::Close);
  EXPECT_EQ(m_driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN], 0U);
  // Lock and unlock change nothing.
  ::SendMessageTimeoutW(m_tessel->dialog(), WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0, SMTO_ABORTIFHUNG, 5000,
                        &ignored);
  ::SendMessageTimeoutW(m_tessel->dialog(), WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0, SMTO_ABORTIFHUNG, 5000,
                        &ignored);
  EXPECT_EQ(NextWrites(m_firmwareLine, 0), Writes{});
  EXPECT_EQ(m_driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN], 0U);

  ::SendMessageTimeoutW(m_tessel->dialog(), WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, 0, SMTO_ABORTIFHUNG, 10000,
                        &ignored);
  EXPECT_EQ(NextWrites(m_firmwareLine, 4), kApplySpecialMode);
  EXPECT_EQ(m_driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN], 1U);
}

// WM_CLOSE, which an installer's restart manager sends too before it replaces the files: the capture
// library's release is the driver's last request, the icon is gone once the message is answered,
// and the process ends.
TEST_F(TesselEvents, CloseReleasesTheDriverRemovesTheIconAndEnds) {
  const HWND tray = m_tessel->tray();
  ASSERT_TRUE(ShellHasIcon(tray, 131));
  ASSERT_TRUE(m_driver->ClearAll());
  Send(m_tessel->dialog(), WM_CLOSE, 0);
  EXPECT_FALSE(ShellHasIcon(tray, 131)) << "the icon was left in the notification area";
  EXPECT_EQ(m_tessel->process().Wait(15s), 0U) << "the process did not end";
  EXPECT_EQ(LastRequestAndClose(), std::make_pair(std::uint32_t{HXS_IOCTL_MODE_RELEASE}, true));
  EXPECT_EQ(m_driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN], 0U);
}

// The session ends: asked first, the program agrees; a cancelled end changes nothing; the real end
// releases the driver and removes the icon at once, since the process may be ended right after.
TEST_F(TesselEvents, SessionEndAgreesThenReleasesTheDriverAndRemovesTheIcon) {
  const HWND tray = m_tessel->tray();
  const HWND dialog = m_tessel->dialog();
  ASSERT_TRUE(m_driver->ClearAll());
  EXPECT_EQ(Send(dialog, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  Send(dialog, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(ShellHasIcon(tray, 131));
  EXPECT_EQ(m_driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN], 1U);
  EXPECT_NE(LastRequestAndClose().first, std::uint32_t{HXS_IOCTL_MODE_RELEASE});

  Send(dialog, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_FALSE(ShellHasIcon(tray, 131));
  EXPECT_EQ(LastRequestAndClose(), std::make_pair(std::uint32_t{HXS_IOCTL_MODE_RELEASE}, true));
  EXPECT_EQ(m_driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN], 0U);
  // The close that follows releases nothing more and ends the process.
  ASSERT_TRUE(m_driver->ClearAll());
  EXPECT_EQ(m_tessel->End(), 0U);
  EXPECT_TRUE(m_driver->ReadLog().empty());
}

// An installer's Restart Manager asks the program to close so that it can replace its files: the
// program releases the driver, removes its icon and ends.
TEST_F(TesselEvents, RestartManagersCloseReleasesTheDriverAndEnds) {
  const HWND tray = m_tessel->tray();
  const HWND dialog = m_tessel->dialog();
  ASSERT_TRUE(m_driver->ClearAll());
  EXPECT_EQ(Send(dialog, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP), TRUE);
  Send(dialog, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
  EXPECT_FALSE(ShellHasIcon(tray, 131)) << "the icon was left in the notification area";
  EXPECT_EQ(m_tessel->process().Wait(15s), 0U) << "the process did not end";
  EXPECT_EQ(LastRequestAndClose(), std::make_pair(std::uint32_t{HXS_IOCTL_MODE_RELEASE}, true));
  EXPECT_EQ(m_driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN], 0U);
}

// Hot key 5 acts at the press and then every 150 ms until its release.
TEST_F(TesselEvents, HeldHotKey5RepeatsUntilReleased) {
  const UINT keyEvent = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);
  ::PostMessageW(m_tessel->dialog(), keyEvent, 0x3E, 1);
  ::Sleep(700);
  ::PostMessageW(m_tessel->dialog(), keyEvent, 0x3E, 0);
  const Writes held = NextWrites(m_firmwareLine, 3);
  ASSERT_GE(held.size(), 3U) << "no repeat while held";
  for (const auto& write : held) EXPECT_EQ(write, "5: 03 A2 0E");
  ::Sleep(500);
  EXPECT_EQ(FirmwareWrites(m_firmwareLine), Writes{}) << "the repeat went on after the release";
}

}  // namespace
}  // namespace tessel::testing
