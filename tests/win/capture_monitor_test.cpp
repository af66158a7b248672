// The monitor through the real Huxel64.dll against the simulated driver: a private copy of the library
// with its own Huxel.ini, so that the switch is the test's alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "capture/driver_protocol.h"
#include "monitor/monitor_rows.h"
#include "monitor/win/monitor_messages.h"
#include "resources/monitor_ids.h"
#include "sim/common/win_process.h"
#include "sim/driver/sim_driver_client.h"
#include "tests/support/win/driver_fixture.h"
#include "tests/win/capture_host.h"
#include "tests/win/monitor_test_support.h"

namespace huxel::testing {
namespace {

using namespace std::chrono_literals;
using tessel::sim::DeviceKind;
using tessel::sim::LogEntry;
using tessel::sim::LogEvent;
using tessel::testing::CaptureHost;

class MonitorThroughTheLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = std::make_unique<TempFolder>();
    tessel::testing::CopyInto(tessel::testing::BinFolder() + L"Huxel64.dll", s_folder->File(L"Huxel64.dll"));
    SetSwitch(L"1");
    s_host = std::make_unique<CaptureHost>(s_folder->File(L"Huxel64.dll").c_str());
    s_driver = tessel::sim::SimDriver::Open();
  }
  static void TearDownTestSuite() {
    s_host.reset();
    s_driver.reset();
    s_folder.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(s_host->loaded()) << "the copy of Huxel64.dll did not load";
    ASSERT_TRUE(s_driver.has_value()) << "the simulated driver is not running";
    ASSERT_TRUE(tessel::testing::ResetDriver(*s_driver));
    SetSwitch(L"1");
  }
  void TearDown() override { s_host->Close(); }

  static void SetSwitch(const wchar_t* value) {
    ::WritePrivateProfileStringW(L"Setup", L"TPMX", value, s_folder->File(L"Huxel.ini").c_str());
  }
  static CaptureHost& host() { return *s_host; }
  static tessel::sim::SimDriver& driver() { return *s_driver; }

  // Attaches as the tray program does and waits for the reader's pending status request.
  static void Attach() {
    host().Init();
    host().SetParentHWND(host().parent());
    ASSERT_TRUE(CaptureHost::PumpUntil([] { return driver().GetCounters().value().pendingRequests == 1; }, 10s));
  }
  static HWND Monitor() {
    return tessel::testing::FindProcessWindow(::GetCurrentProcessId(), nullptr, L"Huxel Monitor");
  }
  static HWND Log() { return ::GetDlgItem(Monitor(), IDC_MONITOR_LOG); }
  // Rows show when the dialog's thread is idle: pump until there are at least `count`.
  static std::vector<Texts> Rows(int count) {
    CaptureHost::PumpUntil([&] { return RowCount(Log()) >= count; }, 5s);
    // And nothing more comes: longer than the log holds rows back.
    CaptureHost::Pump(std::chrono::milliseconds(kLogFlushDelayMs) + 150ms);
    std::vector<Texts> rows;
    for (int row = 0; row < RowCount(Log()); ++row) {
      Texts texts = RowTexts(Log(), row);
      while (!texts.empty() && texts.back().empty()) texts.pop_back();
      rows.push_back(texts);
    }
    return rows;
  }
  static void Click(int id) {
    ::SendMessageW(Monitor(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(Monitor(), id)));
  }
  static std::vector<LogEntry> Requests(std::uint32_t code) {
    std::vector<LogEntry> found;
    for (const auto& entry : driver().ReadLog()) {
      if (entry.event == LogEvent::Request && entry.code == code) found.push_back(entry);
    }
    return found;
  }

  static inline std::unique_ptr<TempFolder> s_folder;
  static inline std::unique_ptr<CaptureHost> s_host;
  static inline std::optional<tessel::sim::SimDriver> s_driver;
};

TEST_F(MonitorThroughTheLibrary, ShownAtEveryAttachWhileTheSwitchAsksForItAndGoneAtClose) {
  for (const wchar_t* off : {L"0", L"", L"x1"}) {
    SetSwitch(off);
    Attach();
    EXPECT_EQ(Monitor(), nullptr) << "TPMX=" << std::string(off, off + wcslen(off));
    host().Close();
  }
  SetSwitch(L"1");
  for (int attach = 0; attach < 2; ++attach) {
    Attach();
    ASSERT_NE(Monitor(), nullptr) << "attach " << attach;
    EXPECT_NE(::IsWindowVisible(Monitor()), FALSE);
    EXPECT_EQ(WindowText(::GetDlgItem(Monitor(), IDC_MONITOR_KEYBOARD_PARENT)),
              ParentHandleText(reinterpret_cast<std::uintptr_t>(host().parent())));
    host().Close();
    EXPECT_EQ(Monitor(), nullptr) << "attach " << attach;
  }
}

// The device kind before the first mode, then a special-mode keyboard record holding F1 and F2: one raw
// row, then a post row for each key.
TEST_F(MonitorThroughTheLibrary, RowsOfTheStartAndOfAKeyboardRecordInOrder) {
  Attach();
  ASSERT_NE(Monitor(), nullptr);
  // A re-attach opens the device in Huxel_Init, before the monitor exists: the device kind waits for
  // the first mode row.
  host().SetFunctionKeyMode(0);
  ASSERT_TRUE(driver().QueueKeyboardReport({0, 0, 0x3A, 0x3B, 0, 0, 0, 0}));
  const auto rows = Rows(5);
  ASSERT_EQ(rows.size(), 5U);
  EXPECT_EQ(rows[0], (Texts{L"0", L"6001"}));
  EXPECT_EQ(rows[1], (Texts{L"1", L"Special Mode"}));
  EXPECT_EQ(rows[2], (Texts{L"2", L"Special", L"00", L"00", L"3A", L"3B", L"00", L"00", L"00", L"00"}));
  EXPECT_EQ(rows[3], (Texts{L"3", L"PostMsgToUI", L"3A", L"01"}));
  EXPECT_EQ(rows[4], (Texts{L"4", L"PostMsgToUI", L"3B", L"01"}));
  ASSERT_TRUE(driver().QueueKeyboardReport({}));
  Rows(8);
}

TEST_F(MonitorThroughTheLibrary, PlugEventsFromTheReaderAndTheBatteryButton) {
  Attach();
  ASSERT_NE(Monitor(), nullptr);
  host().SetFunctionKeyMode(0);
  ASSERT_TRUE(driver().QueuePlug(false));
  ASSERT_TRUE(driver().QueuePlug(true));
  ASSERT_TRUE(driver().SetBattery(0x64));
  Rows(4);
  Click(IDC_MONITOR_BATTERY);
  const auto rows = Rows(5);
  ASSERT_EQ(rows.size(), 5U);
  EXPECT_EQ(rows[2], (Texts{L"2", L"Device Plug-Out"}));
  EXPECT_EQ(rows[3], (Texts{L"3", L"Device Plug-In"}));
  EXPECT_EQ(rows[4], (Texts{L"4", L"Battery Status", L"64"}));
  EXPECT_EQ(Requests(IOCTL_CAPTURE_GET_FEATURE).size(), 1U);
}

// Add fills the device table; X and O send one mask request per entry; with the table empty again
// they send nothing.
TEST_F(MonitorThroughTheLibrary, DeviceEditorsMaskRequestsReachTheDriver) {
  Attach();
  ASSERT_NE(Monitor(), nullptr);
  ::SetDlgItemTextW(Monitor(), IDC_MONITOR_DEVICE_NAME, L"pad");
  ::SetDlgItemTextW(Monitor(), IDC_MONITOR_VID, L"04F3");
  ::SetDlgItemTextW(Monitor(), IDC_MONITOR_PID, L"3052");
  Click(IDC_MONITOR_ADD);
  Click(IDC_MONITOR_MASK);
  Click(IDC_MONITOR_UNMASK);
  const auto masks = Requests(IOCTL_CAPTURE_SET_DEVICE_MASK);
  ASSERT_EQ(masks.size(), 2U);
  const std::vector<std::uint8_t> masked{0x52, 0x30, 0xF3, 0x04, 1, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  const std::vector<std::uint8_t> unmasked{0x52, 0x30, 0xF3, 0x04, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(masks[0].input, masked);
  EXPECT_EQ(masks[1].input, unmasked);

  const HWND devices = ::GetDlgItem(Monitor(), IDC_MONITOR_DEVICE_LIST);
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = LVIS_SELECTED;
  ::SendMessageW(devices, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
  Click(IDC_MONITOR_DEL);
  Click(IDC_MONITOR_MASK);
  EXPECT_EQ(Requests(IOCTL_CAPTURE_SET_DEVICE_MASK).size(), 2U) << "an empty table sends nothing";
}

// Closes with the monitor open while records and plug events flow (the reader adds rows from its own
// thread): every close returns, and threads and handles stay flat.
TEST_F(MonitorThroughTheLibrary, CloseReturnsPromptlyEveryTimeWithRowsComingFromTheReader) {
  // Attach and close `cycles` times while another thread feeds the driver records and plug events.
  const auto run = [](int cycles) {
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
      auto own = tessel::sim::SimDriver::Open();
      if (!own) return;
      for (std::uint32_t n = 0; feeding.load(); ++n) {
        const bool queued = n % 4 == 0 ? own->QueuePlug(n % 8 == 0)
                                       : own->QueueKeyboardReport({0, 0, static_cast<std::uint8_t>(n % 2 ? 0x3A : 0)});
        if (!queued) ::Sleep(1);
      }
    });
    std::vector<double> closeMs;
    for (int i = 0; i < cycles; ++i) {
      host().Init();
      host().SetParentHWND(host().parent());
      CaptureHost::Pump(5ms);
      const auto start = std::chrono::steady_clock::now();
      host().Close();
      closeMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    feeding.store(false);
    feeder.join();
    CaptureHost::Pump(50ms);
    return closeMs;
  };
  run(5);  // first-use allocations of the system are not ours
  const std::size_t threadsBefore = tessel::testing::ThreadCount();
  const std::size_t handlesBefore = tessel::testing::HandleCount();
  std::vector<double> closeMs = run(200);
  const std::size_t threadsAfter = tessel::testing::ThreadCount();
  const std::size_t handlesAfter = tessel::testing::HandleCount();
  std::sort(closeMs.begin(), closeMs.end());
  std::cout << "[ figures  ] close with the monitor open and records flowing, 200 cycles: median " << closeMs[100]
            << " ms, max " << closeMs.back() << " ms; threads " << threadsBefore << " -> " << threadsAfter
            << ", handles " << handlesBefore << " -> " << handlesAfter << "\n";
  EXPECT_LT(closeMs.back(), 5000.0) << "a close waited for a row it could not serve";
  EXPECT_EQ(threadsAfter, threadsBefore);
  EXPECT_EQ(handlesAfter, handlesBefore);
  EXPECT_EQ(Monitor(), nullptr);
}

}  // namespace
}  // namespace huxel::testing
