// Another process on the desktop sends Tessel.exe what no part of the system ever sends it: record and
// forward messages with wild and replayed addresses, key events with wild codes and states, tray
// notifications for icons that are not its own, floods of "TaskbarCreated" and of setting changes.
// Tessel must stay up and answer, do nothing beyond what the program allows (every action would show
// as a firmware write, a browser start, a driver request or a synthesized stroke), and keep its mode.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which they need
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/huxel_contract.h"
#include "sim/bench/unmanaged_windows.h"
#include "sim/bench/wait_for_driver.h"
#include "sim/common/notebook_logs.h"
#include "sim/driver/sim_driver_client.h"
#include "tests/e2e/running_tessel.h"
#include "tests/stress/process_counters.h"
#include "tests/win/capture_host.h"
#include "tray/tray_messages.h"

namespace tessel::testing {
namespace {

constexpr UINT kCaptureForward = WM_APP + 0xC9;
constexpr UINT kCaptureRecord = WM_APP + 0xCA;
constexpr std::uintptr_t kBatchSize = HXS_BATCH_SIZE;
constexpr std::uintptr_t kRecordSize = HXS_RECORD_SIZE;
constexpr std::uintptr_t kRingSlots = 100;
const UINT kKeyEvent = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);
const UINT kTaskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");

std::uintptr_t ModuleBase(DWORD processId, const wchar_t* name) {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::uintptr_t base = 0;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Module32FirstW(snapshot, &entry); more && base == 0; more = ::Module32NextW(snapshot, &entry)) {
    if (::lstrcmpiW(entry.szModule, name) == 0) base = reinterpret_cast<std::uintptr_t>(entry.modBaseAddr);
  }
  ::CloseHandle(snapshot);
  return base;
}

class HostileNeighbour : public ::testing::Test {
 protected:
  // Where the library keeps its ring, as an offset from its module base: learnt once from the same
  // Huxel64.dll in this process, where the first record read lands in the ring's first slot.
  static void SetUpTestSuite() {
    bench::MakeOwnWindowsUnmanaged();  // this host's windows; Tessel's stay as they are
    s_observer = std::make_unique<CaptureHost>();
    auto driver = bench::WaitForSimDriver();
    if (!s_observer->loaded() || !driver || !driver->ClearAll() || !driver->SetPresent(false, true)) return;
    s_observer->Init();
    s_observer->SetParentHWND(s_observer->parent());
    CaptureHost::PumpUntil([&] { return driver->GetCounters().value().pendingRequests == 1; }, 10s);
    driver->QueueKeyboardReport({});
    if (CaptureHost::PumpUntil([] { return !s_observer->records.empty(); }, 10s)) {
      s_ringOffset =
          s_observer->records.front().address - reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(L"Huxel64.dll"));
    }
    s_observer->Close();  // from now on only Tessel's reader waits in the driver
  }
  static void TearDownTestSuite() { s_observer.reset(); }

  void SetUp() override {
    ASSERT_NE(s_ringOffset, 0U) << "the ring's place in Huxel64.dll was not learnt";
    ::DeleteFileW(kFirmwareLog);
    ::DeleteFileW(L"C:\\Users\\Public\\TAVRO\\Kor.ini");
    ASSERT_TRUE(InstallFakeBrowser());
    m_driver = sim::SimDriver::Open();
    ASSERT_TRUE(m_driver.has_value());
    ASSERT_TRUE(m_driver->ClearAll());
    m_tessel = std::make_unique<RunningTessel>();
    ASSERT_NE(m_tessel->dialog(), nullptr);
    ASSERT_EQ(NextWrites(m_firmwareLine, 4), kApplySpecialMode);
    ASSERT_TRUE(WaitForWindow([this] { return m_capture = FindProcessWindow(Pid(), L"Huxel_DLL_Keyboard"); }, 10s));
    ASSERT_TRUE(CaptureHost::PumpUntil([this] { return m_driver->GetCounters().value().pendingRequests == 1; }, 10s));
    m_requestsAtStart = m_driver->ReadLog().size();
    s_observer->ClearStrokes();
  }

  void TearDown() override {
    if (!m_tessel) return;
    EXPECT_TRUE(m_tessel->process().Running()) << "Tessel.exe ended";
    EXPECT_TRUE(Answers(m_tessel->dialog())) << "Tessel.exe does not answer";
    ExpectModeIntact();
    EXPECT_TRUE(s_observer->Strokes().empty()) << "a key stroke was synthesized";
    EXPECT_TRUE(ReadTextFile(kBrowserLog).empty()) << "the browser was started";
    m_tessel.reset();
  }

  DWORD Pid() const { return m_tessel->process().id; }

  static bool Answers(HWND window) {
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 30000, &ignored) != 0;
  }

  // A real key press on the simulated keyboard, hot key 4 in special mode, goes the whole road after
  // everything posted before it: its one firmware write shows that the flood is through, that nothing
  // of it acted, and that the library still reads in special mode.
  void ExpectOnlyARealKeyActs() {
    ASSERT_TRUE(m_driver->QueueKeyboardReport({0, 0, 0x3D}));
    ASSERT_TRUE(m_driver->QueueKeyboardReport({}));
    // The key's event queues behind whatever the flood left posted: allow it up to 20 s.
    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_EQ(NextWrites(m_firmwareLine, 1, 20s), Writes{"5: 03 A2 0D"});
    // Less the 300 ms NextWrites waits for a write too many.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
    RecordProperty("real_key_wait_ms", static_cast<int>(waited.count()) - 300);
    std::printf("the real key's write came %lld ms after the press\n", static_cast<long long>(waited.count()) - 300);
  }

  // The mode file still says special; no mode request, open or close reached the driver since start.
  void ExpectModeIntact() {
    EXPECT_EQ(ReadTextFile(L"C:\\Users\\Public\\TAVRO\\Kor.ini").substr(0, 6), "mode=1");
    const auto log = m_driver->ReadLog();
    for (std::size_t i = m_requestsAtStart; i < log.size(); ++i) {
      const auto& entry = log[i];
      EXPECT_TRUE(entry.event == sim::LogEvent::Request &&
                  (entry.code == HXS_IOCTL_GET_STATUS || entry.code == HXS_IOCTL_READ_BATCH))
          << "unexpected driver traffic: " << sim::Describe(entry);
    }
  }

  static inline std::unique_ptr<CaptureHost> s_observer;
  static inline std::uintptr_t s_ringOffset = 0;
  std::optional<sim::SimDriver> m_driver;
  std::unique_ptr<RunningTessel> m_tessel;
  std::size_t m_firmwareLine = 0;
  std::size_t m_requestsAtStart = 0;
  HWND m_capture = nullptr;
};

// Hot key 3 goes through once; then every record address of Tessel's ring (the handled ones among
// them), misaligned ones and wild ones are posted, twice: none is handled again.
TEST_F(HostileNeighbour, ReplayedAndWildRecordAddressesAreNotHandled) {
  ASSERT_TRUE(m_driver->QueueKeyboardReport({0, 0, 0x3C}));
  ASSERT_TRUE(m_driver->QueueKeyboardReport({}));
  ASSERT_EQ(NextWrites(m_firmwareLine, 1), Writes{"5: 03 A2 0C"});

  const std::uintptr_t huxelBase = ModuleBase(Pid(), L"Huxel64.dll");
  ASSERT_NE(huxelBase, 0U);
  const std::uintptr_t firstRecord = huxelBase + s_ringOffset;
  // The replays must be the real thing: Tessel's ring holds the F3 press at the first record of its
  // first slot and the release at the first record of the second.
  const auto recordInTessel = [&](std::uintptr_t address) {
    std::array<std::uint8_t, HXS_RECORD_SIZE> bytes{};
    SIZE_T read = 0;
    ::ReadProcessMemory(m_tessel->process().handle.get(), reinterpret_cast<const void*>(address), bytes.data(),
                        bytes.size(), &read);
    return read == bytes.size() ? bytes : std::array<std::uint8_t, HXS_RECORD_SIZE>{};
  };
  const auto press = recordInTessel(firstRecord);
  const auto release = recordInTessel(firstRecord + kBatchSize);
  ASSERT_EQ(press[6], HXS_REPORT_KIND_KEYBOARD);
  ASSERT_EQ(press[8 + 2], 0x3C) << "not the handled F3 press: the ring was not found";
  ASSERT_EQ(release[6], HXS_REPORT_KIND_KEYBOARD);
  ASSERT_EQ(release[8 + 2], 0);
  std::vector<std::uintptr_t> addresses = {0,
                                           1,
                                           0x10000,
                                           huxelBase,
                                           ModuleBase(Pid(), L"Tessel.exe"),
                                           0x00007FFFFFFFFFFF,
                                           0xFFFF800000000000,
                                           ~std::uintptr_t{0},
                                           firstRecord - 4,
                                           firstRecord + kRingSlots * kBatchSize};
  for (std::uintptr_t slot = 0; slot < kRingSlots; ++slot) {
    for (std::uintptr_t record = 0; record < HXS_RECORDS_PER_BATCH; ++record) {
      const std::uintptr_t address = firstRecord + slot * kBatchSize + record * kRecordSize;
      addresses.push_back(address);
      if (record == 0) addresses.push_back(address + 1);
    }
  }
  for (int round = 0; round < 2; ++round) {
    for (const auto address : addresses) ASSERT_TRUE(::PostMessageW(m_capture, kCaptureRecord, address, 0));
  }
  ExpectOnlyARealKeyActs();
}

// Tessel attaches no touch-pad window, so a forwarded block has nowhere to go; a block whose address is
// not readable memory of Tessel must not even be looked at.
TEST_F(HostileNeighbour, ForwardedBlocksWithWildAddressesAndLengthsDoNoHarm) {
  const std::uintptr_t tesselBase = ModuleBase(Pid(), L"Tessel.exe");
  struct Block {
    std::uintptr_t address;
    LPARAM length;
  };
  const Block blocks[] = {{0, 0},
                          {0, 64},
                          {0x10, 64},
                          {~std::uintptr_t{0}, 8},
                          {0xFFFF800000000000, 4},
                          {tesselBase, 16},
                          {tesselBase, LPARAM{1} << 31},
                          {tesselBase, static_cast<LPARAM>(0x100000010LL)},
                          {tesselBase, -1}};
  for (int round = 0; round < 50; ++round) {
    for (const auto& block : blocks)
      ASSERT_TRUE(::PostMessageW(m_capture, kCaptureForward, block.address, block.length));
  }
  EXPECT_TRUE(Answers(m_capture));
  ExpectOnlyARealKeyActs();
}

// Only a press (state exactly 1) of codes 0x3A-0x3F is a hot key. Everything else is ignored: other
// codes, those codes with any other state, codes with bits above the byte.
TEST_F(HostileNeighbour, KeyEventsWithWildCodesAndStatesDoNothing) {
  std::vector<std::pair<WPARAM, LPARAM>> wild;
  for (WPARAM code = 0; code < 0x200; ++code) {
    if (code >= 0x3A && code <= 0x3F) continue;
    wild.emplace_back(code, 1);
    wild.emplace_back(code, 0);
  }
  for (WPARAM code = 0x3A; code <= 0x3F; ++code) {
    for (const LPARAM state : {LPARAM{2}, LPARAM{0xFF}, LPARAM{0x101}, LPARAM{-1}, LPARAM{0x100000001LL}}) {
      wild.emplace_back(code, state);
    }
    wild.emplace_back(code | 0x100, 1);
    wild.emplace_back(code | (WPARAM{1} << 32), 1);
    wild.emplace_back(code | ~WPARAM{0xFF}, 1);
  }
  for (const auto& [code, state] : wild) ASSERT_TRUE(::PostMessageW(m_tessel->dialog(), kKeyEvent, code, state));
  EXPECT_TRUE(Answers(m_tessel->dialog()));
  EXPECT_EQ(NextWrites(m_firmwareLine, 0), Writes{}) << "a wild key event acted (or started a repeat)";

  // What the program allows anyone who posts it: one press of hot key 3 acts once.
  ASSERT_TRUE(::PostMessageW(m_tessel->dialog(), kKeyEvent, 0x3C, 1));
  EXPECT_EQ(NextWrites(m_firmwareLine, 1), Writes{"5: 03 A2 0C"});
  ExpectOnlyARealKeyActs();
}

// Notifications for icons that are not Tessel's are answered with 0 and show no menu; Tessel's own icon
// with a mouse event that has no action is answered with 1 and shows none either.
TEST_F(HostileNeighbour, TrayNotificationsForOtherIconsAreIgnored) {
  const HWND tray = m_tessel->tray();
  const LPARAM events[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONDBLCLK, WM_CONTEXTMENU, 0x7FFFFFFF, -1};
  for (const WPARAM id :
       {WPARAM{0}, WPARAM{1}, WPARAM{130}, WPARAM{132}, WPARAM{133}, WPARAM{0x10083}, WPARAM{0xFFFFFFFF}}) {
    for (const LPARAM event : events) {
      DWORD_PTR answer = 99;
      ASSERT_NE(::SendMessageTimeoutW(tray, tessel::kTrayCallbackMessage, id, event, SMTO_ABORTIFHUNG, 10000, &answer),
                0);
      EXPECT_EQ(answer, 0U) << "identifier " << id << ", event " << event;
    }
  }
  for (const LPARAM event : {LPARAM{WM_MOUSEMOVE}, LPARAM{WM_LBUTTONDOWN}, LPARAM{WM_RBUTTONDBLCLK}}) {
    DWORD_PTR answer = 99;
    ASSERT_NE(::SendMessageTimeoutW(tray, tessel::kTrayCallbackMessage, 131, event, SMTO_ABORTIFHUNG, 10000, &answer),
              0);
    EXPECT_EQ(answer, 1U) << "event " << event;
  }
  EXPECT_EQ(FindProcessWindow(Pid(), L"#32768"), nullptr) << "a popup menu was opened";
  EXPECT_EQ(NextWrites(m_firmwareLine, 0), Writes{});
  ExpectOnlyARealKeyActs();
}

// Thousands of "TaskbarCreated" and setting changes, posted and sent: Tessel keeps answering, its icon
// stays in the tray with its identifier, its handles stay as they were, and its mode does not move.
TEST_F(HostileNeighbour, FloodsOfTaskbarCreatedAndSettingChangesChangeNothing) {
  const HWND tray = m_tessel->tray();
  const auto handles = [this] { return stress::CountProcess(Pid(), m_tessel->process().handle.get()).handles; };
  const auto handlesBefore = handles();
  ASSERT_TRUE(handlesBefore.has_value());
  const auto floodStart = std::chrono::steady_clock::now();
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(::PostMessageW(tray, kTaskbarCreated, 0, 0));
  for (int i = 0; i < 300; ++i) {
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(tray, kTaskbarCreated, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
    for (const WPARAM flag : {WPARAM{SPI_SETWORKAREA}, WPARAM{0}, WPARAM{SPI_SETNONCLIENTMETRICS}, WPARAM{0xDEAD}}) {
      for (const HWND window : {tray, m_tessel->dialog(), m_capture}) {
        ::SendMessageTimeoutW(window, WM_SETTINGCHANGE, flag, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
      }
    }
    ::SendMessageTimeoutW(tray, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"), SMTO_ABORTIFHUNG, 10000,
                          &ignored);
  }
  EXPECT_TRUE(Answers(tray));
  EXPECT_TRUE(Answers(m_tessel->dialog()));
  std::printf("the flood was sent and answered in %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - floodStart)
                      .count()));
  EXPECT_EQ(TesselTrayIconId(tray), 131) << "the icon answers no more";
  EXPECT_LE(handles().value_or(0), *handlesBefore + 2) << "handles grew with the flood";
  EXPECT_EQ(NextWrites(m_firmwareLine, 0), Writes{});
  ExpectOnlyARealKeyActs();
}

}  // namespace
}  // namespace tessel::testing
