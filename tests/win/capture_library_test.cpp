// The real Huxel64.dll in a host process, against the simulated filter driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

#include "tests/win/capture_fixture.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;
using sim::DeviceKind;
using sim::LogEntry;
using sim::LogEvent;
using sim::SimDriver;

constexpr UINT kCaptureRecordMessage = WM_APP + 0xCA;
constexpr int kModeSpecial = 0;
constexpr int kModeStandard = 1;

// A batch of keyboard reports, each holding the given F-keys (1-12); the header carries the sequence.
sim::Batch KeyboardBatch(const std::vector<std::vector<int>>& reports, std::uint16_t firstSequence) {
  sim::Batch batch{};
  const auto count = static_cast<std::int32_t>(reports.size());
  std::memcpy(batch.data(), &count, sizeof(count));
  for (std::size_t r = 0; r < reports.size(); ++r) {
    std::uint8_t* record = batch.data() + 4 + r * HXS_RECORD_SIZE;
    const auto sequence = static_cast<std::uint16_t>(firstSequence + r);
    record[0] = static_cast<std::uint8_t>(sequence & 0xFF);
    record[1] = static_cast<std::uint8_t>(sequence >> 8);
    record[6] = HXS_REPORT_KIND_KEYBOARD;
    record[7] = 8;
    for (std::size_t k = 0; k < reports[r].size(); ++k)
      record[8 + 2 + k] = static_cast<std::uint8_t>(0x39 + reports[r][k]);
  }
  return batch;
}

std::vector<LogEntry> EntriesOf(const std::vector<LogEntry>& log, std::uint32_t handle) {
  std::vector<LogEntry> out;
  std::copy_if(log.begin(), log.end(), std::back_inserter(out), [&](const LogEntry& e) { return e.handle == handle; });
  return out;
}

std::vector<std::uint32_t> RequestCodes(const std::vector<LogEntry>& entries) {
  std::vector<std::uint32_t> codes;
  for (const auto& e : entries) {
    if (e.event == LogEvent::Request) codes.push_back(e.code);
  }
  return codes;
}

const LogEntry* FirstOpen(const std::vector<LogEntry>& log) {
  const auto found = std::find_if(log.begin(), log.end(), [](const LogEntry& e) { return e.event == LogEvent::Open; });
  return found == log.end() ? nullptr : &*found;
}

class CaptureLibrary : public HostWithDriver {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    host().events.clear();
    host().records.clear();
    host().readHeaders = true;
    host().beforeRecord = nullptr;
    m_baseThreads = ThreadCount();
  }
  void TearDown() override {
    host().Close();
    CaptureHost::Pump(20ms);
  }

  // Attach as the tray program does and wait until the reader's status request pends in the driver.
  void Attach(int mode = kModeSpecial) {
    host().Init();
    host().SetParentHWND(host().parent());
    if (mode != kModeSpecial) host().SetFunctionKeyMode(mode);
    ASSERT_TRUE(WaitForPendingStatus()) << "the reader's status request never reached the driver";
    // Held-key flags outlive a close: start every test with no key down and nothing recorded.
    ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{}}, 0xFFFF)));
    ASSERT_TRUE(CaptureHost::PumpUntil([] { return !host().records.empty(); }, 10s));
    ASSERT_TRUE(WaitForPendingStatus());
    host().events.clear();
    host().records.clear();
  }
  static bool WaitForPendingStatus() {
    return CaptureHost::PumpUntil([] { return driver().GetCounters().value().pendingRequests == 1; }, 10s);
  }
  static std::uint32_t OpenHandles(DeviceKind kind) {
    return driver().GetCounters().value().openHandles[static_cast<std::size_t>(kind)];
  }

  std::size_t m_baseThreads = 0;
};

// Elan first; the plain name when the Elan one is missing; the reader's first request is the mode.
TEST_F(CaptureLibrary, OpensTheElanDeviceFirstThenThePlainOne) {
  struct Case {
    bool elan, plain;
    DeviceKind expected;
  };
  for (const Case c : {Case{true, true, DeviceKind::Elan}, Case{false, true, DeviceKind::Plain}}) {
    ASSERT_TRUE(driver().ClearAll());
    ASSERT_TRUE(driver().SetPresent(c.elan, c.plain));
    Attach();
    const auto log = driver().ReadLog();
    const LogEntry* open = FirstOpen(log);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->device, c.expected);
    const auto codes = RequestCodes(EntriesOf(log, open->handle));
    ASSERT_GE(codes.size(), 2U);
    EXPECT_EQ(codes[0], HXS_IOCTL_MODE_SPECIAL);
    EXPECT_EQ(codes[1], HXS_IOCTL_GET_STATUS);
    host().Close();
  }
}

TEST_F(CaptureLibrary, MissingDeviceOpensOnDeviceChangeAndGetsTheStoredModeFirst) {
  ASSERT_TRUE(driver().SetPresent(false, false));
  host().Init();
  host().SetParentHWND(host().parent());
  host().SetFunctionKeyMode(kModeStandard);  // stored while no device is open: nothing is sent
  CaptureHost::Pump(100ms);
  EXPECT_EQ(FirstOpen(driver().ReadLog()), nullptr);

  ASSERT_TRUE(driver().SetPresent(false, true));
  ASSERT_NE(CaptureHost::CaptureWindow(), nullptr);
  ::SendMessageW(CaptureHost::CaptureWindow(), WM_DEVICECHANGE, 0x0007 /* nodes changed */, 0);
  ASSERT_TRUE(WaitForPendingStatus());
  const auto log = driver().ReadLog();
  const LogEntry* open = FirstOpen(log);
  ASSERT_NE(open, nullptr);
  const auto codes = RequestCodes(EntriesOf(log, open->handle));
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes[0], HXS_IOCTL_MODE_STANDARD);
}

TEST_F(CaptureLibrary, StatusPendsUntilRecordsComeThenTheyArriveInOrder) {
  Attach(kModeStandard);
  CaptureHost::Pump(200ms);
  EXPECT_TRUE(host().records.empty());
  EXPECT_EQ(driver().GetCounters().value().pendingRequests, 1U);

  ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{1}, {1, 2}, {}}, 1)));
  ASSERT_TRUE(CaptureHost::PumpUntil([] { return host().events.size() >= 4; }, 10s));
  ASSERT_EQ(host().records.size(), 3U);
  EXPECT_EQ(host().records[1].address, host().records[0].address + HXS_RECORD_SIZE);
  EXPECT_EQ(host().records[2].address, host().records[0].address + 2 * HXS_RECORD_SIZE);
  EXPECT_EQ(host().records[0].header, 1);
  EXPECT_EQ(host().records[2].header, 3);
  const std::vector<KeyEventPost> expected = {{0xF1, 1}, {0xF2, 1}, {0xF1, 0}, {0xF2, 0}};
  EXPECT_EQ(host().events, expected);

  // A batch without records posts nothing but still uses up its slot.
  ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({}, 0)));
  ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{3}}, 4)));
  ASSERT_TRUE(CaptureHost::PumpUntil([] { return host().records.size() == 4; }, 10s));
  EXPECT_EQ(host().records[3].address, host().records[0].address + 2 * HXS_BATCH_SIZE);
  EXPECT_EQ(host().records[3].header, 4);
}

TEST_F(CaptureLibrary, CloseSendsTheReleaseEndsTheReaderAndClosesTheHandleOnce) {
  Attach();
  const LogEntry open = *FirstOpen(driver().ReadLog());
  host().Close();

  const auto entries = EntriesOf(driver().ReadLog(), open.handle);
  const auto codes = RequestCodes(entries);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), HXS_IOCTL_MODE_RELEASE);
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const LogEntry& e) { return e.event == LogEvent::Close; }),
            1);
  EXPECT_EQ(entries.back().event, LogEvent::Close);
  const auto counters = driver().GetCounters().value();
  EXPECT_EQ(counters.pendingRequests, 0U);
  EXPECT_EQ(counters.openHandles[static_cast<std::size_t>(DeviceKind::Plain)], 0U);
  EXPECT_EQ(ThreadCount(), m_baseThreads) << "the reader thread is still there";

  const std::size_t before = driver().ReadLog().size();
  host().Close();  // nothing left to close: no request, no close
  EXPECT_EQ(driver().ReadLog().size(), before);
}

// A driver that does not honour the cancel of the reader's status request keeps it until the handle's
// cleanup. Huxel_Close sends its release, waits for the reader up to the bound, closes the handle, and
// returns: no thread is left, the handle is closed once, and the next Init opens the device again and
// reads keys. Close is timed with the cancel honoured and kept: the difference is the bound's cost. A
// watchdog lets the held cancel go after 10 s, so that a close without a bound fails instead of hanging.
TEST_F(CaptureLibrary, CloseReturnsWithinTheBoundWhenTheDriverKeepsTheCancelledRequest) {
  constexpr auto kLimit = 2s + 1500ms;  // the bound, with room for a loaded machine
  std::vector<double> honouredMs;
  std::vector<double> keptMs;
  for (int round = 0; round < 6; ++round) {
    const bool keep = round % 2 == 1;
    SCOPED_TRACE(keep ? "cancel kept" : "cancel honoured");
    ASSERT_TRUE(driver().ClearAll());
    Attach();
    const LogEntry open = *FirstOpen(driver().ReadLog());
    ASSERT_TRUE(driver().HoldCancel(keep));
    std::atomic<bool> closed{false};
    std::atomic<bool> sawHeld{false};
    std::thread watchdog([&] {
      auto own = SimDriver::Open();
      if (!own) return;
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!closed.load() && std::chrono::steady_clock::now() < deadline) {
        if (own->GetCounters().value().heldCancels > 0) sawHeld = true;
        ::Sleep(5);
      }
      own->HoldCancel(false);
    });
    const auto start = std::chrono::steady_clock::now();
    host().Close();
    const auto took = std::chrono::steady_clock::now() - start;
    closed = true;
    watchdog.join();
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    (keep ? keptMs : honouredMs).push_back(ms);

    EXPECT_LT(took, kLimit) << ms << " ms";
    EXPECT_EQ(sawHeld.load(), keep) << "the driver held the cancel";
    EXPECT_EQ(ThreadCount(), m_baseThreads) << "the reader thread is still there";
    const auto entries = EntriesOf(driver().ReadLog(), open.handle);
    const auto codes = RequestCodes(entries);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), HXS_IOCTL_MODE_RELEASE) << "the release went before the handle closed";
    EXPECT_EQ(
        std::count_if(entries.begin(), entries.end(), [](const LogEntry& e) { return e.event == LogEvent::Close; }), 1);
    EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](const LogEntry& e) { return e.ended; }));
    const auto counters = driver().GetCounters().value();
    EXPECT_EQ(counters.pendingRequests, 0U);
    EXPECT_EQ(counters.heldCancels, 0U);
    EXPECT_EQ(OpenHandles(DeviceKind::Plain), 0U);

    host().Init();  // a keyboard host's Init opens at once
    ASSERT_TRUE(WaitForPendingStatus()) << "the next Init did not open the device again";
    host().SetParentHWND(host().parent());
    host().events.clear();
    ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{3}}, 1)));
    ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{}}, 2)));
    ASSERT_TRUE(CaptureHost::PumpUntil([] { return host().events.size() == 2; }, 10s));
    host().Close();
  }
  std::sort(honouredMs.begin(), honouredMs.end());
  std::sort(keptMs.begin(), keptMs.end());
  std::cout << "Huxel_Close, median of 3: " << honouredMs[1] << " ms with the cancel honoured, " << keptMs[1]
            << " ms with the cancel kept until the handle closes\n";
  RecordProperty("close_ms_cancel_honoured", std::to_string(honouredMs[1]));
  RecordProperty("close_ms_cancel_kept", std::to_string(keptMs[1]));
}

TEST_F(CaptureLibrary, VanishedDeviceEndsTheReaderAndItsReturnStartsANewOne) {
  Attach(kModeStandard);
  const LogEntry first = *FirstOpen(driver().ReadLog());
  ASSERT_TRUE(driver().Vanish(DeviceKind::Plain));
  ASSERT_TRUE(CaptureHost::PumpUntil([] { return OpenHandles(DeviceKind::Plain) == 0; }, 10s))
      << "the reader did not close the handle of the vanished device";
  ASSERT_TRUE(CaptureHost::PumpUntil([&] { return ThreadCount() == m_baseThreads; }, 10s)) << "the reader lives on";

  ASSERT_TRUE(driver().Return(DeviceKind::Plain));
  ::SendMessageW(CaptureHost::CaptureWindow(), WM_DEVICECHANGE, 0x8000 /* arrival */, 0);
  ASSERT_TRUE(WaitForPendingStatus());
  const auto log = driver().ReadLog();
  const auto reopened = std::find_if(
      log.begin(), log.end(), [&](const LogEntry& e) { return e.event == LogEvent::Open && e.handle != first.handle; });
  ASSERT_NE(reopened, log.end());
  const auto codes = RequestCodes(EntriesOf(log, reopened->handle));
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes[0], HXS_IOCTL_MODE_STANDARD);
  EXPECT_EQ(ThreadCount(), m_baseThreads + 1);
}

TEST_F(CaptureLibrary, ThousandAttachCyclesLeaveThreadsAndHandlesFlat) {
  for (int i = 0; i < 5; ++i) {  // first-use allocations of the system are not ours
    host().Init();
    host().SetParentHWND(host().parent());
    host().Close();
  }
  CaptureHost::Pump(50ms);
  const std::size_t threadsBefore = ThreadCount();
  const std::size_t handlesBefore = HandleCount();
  for (int i = 0; i < 1000; ++i) {
    host().Init();
    host().SetParentHWND(host().parent());
    host().Close();
  }
  CaptureHost::Pump(50ms);
  const std::size_t threadsAfter = ThreadCount();
  const std::size_t handlesAfter = HandleCount();
  std::cout << "[ figures  ] threads " << threadsBefore << " -> " << threadsAfter << ", handles " << handlesBefore
            << " -> " << handlesAfter << " over 1000 cycles\n";
  EXPECT_EQ(threadsAfter, threadsBefore);
  EXPECT_GT(handlesBefore, 0U);
  EXPECT_EQ(handlesAfter, handlesBefore);
  EXPECT_EQ(driver().GetCounters().value().openHandles[static_cast<std::size_t>(DeviceKind::Plain)], 0U);
}

TEST_F(CaptureLibrary, ForeignOrReplayedRecordAddressesAreDropped) {
  Attach(kModeStandard);
  const HWND window = CaptureHost::CaptureWindow();
  ASSERT_NE(window, nullptr);
  host().readHeaders = false;  // these addresses must not be read by the test either
  int local = 0;
  for (const WPARAM address : {WPARAM{0}, WPARAM{0x12345678}, reinterpret_cast<WPARAM>(&local), ~WPARAM{0}}) {
    ::PostMessageW(window, kCaptureRecordMessage, address, 0);
  }
  CaptureHost::Pump(100ms);
  EXPECT_TRUE(host().events.empty());

  ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{5}}, 0)));
  ASSERT_TRUE(CaptureHost::PumpUntil([] { return host().events.size() == 1; }, 10s));
  const WPARAM handled = host().records.back().address;
  ::PostMessageW(window, kCaptureRecordMessage, handled, 0);  // a replay of a record already handled
  ::PostMessageW(window, kCaptureRecordMessage, handled + 1, 0);
  CaptureHost::Pump(100ms);
  EXPECT_EQ(host().events, (std::vector<KeyEventPost>{{0xF5, 1}}));

  ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{}}, 1)));  // the library still works
  ASSERT_TRUE(CaptureHost::PumpUntil([] { return host().events.size() == 2; }, 10s));
  EXPECT_EQ(host().events.back(), (KeyEventPost{0xF5, 0}));
}

// Forwarded blocks reach the touch-pad parent as WM_COPYDATA; an address that is not readable memory of
// the process (any process can post the message) is dropped instead of faulting inside the host.
TEST_F(CaptureLibrary, ForwardsReadableDataBlocksAndDropsOthers) {
  Attach();
  host().SetParentWindow(host().parent());
  host().copies.clear();
  const HWND window = CaptureHost::CaptureWindow();
  ASSERT_NE(window, nullptr);
  static const std::uint8_t block[] = {0x11, 0x22, 0x33, 0x44, 0x55};
  ::PostMessageW(window, WM_APP + 0xC9, 0x10, 64);                                        // unmapped
  ::PostMessageW(window, WM_APP + 0xC9, reinterpret_cast<WPARAM>(block), 1 << 30);        // runs off the end
  ::PostMessageW(window, WM_APP + 0xC9, reinterpret_cast<WPARAM>(block), 0x100000005LL);  // low 32 bits: 5
  CaptureHost::Pump(200ms);
  ASSERT_EQ(host().copies.size(), 1U);
  EXPECT_EQ(host().copies[0].id, 24U);
  EXPECT_EQ(host().copies[0].bytes, std::vector<std::uint8_t>(std::begin(block), std::end(block)));
  // Back to the keyboard parent for the tests that follow.
  host().SetParentHWND(host().parent());
}

// The window's thread stalls while the driver delivers far more than the ring's 100 batches: every
// record is still handled exactly once, in order, with the content it was read with.
TEST_F(CaptureLibrary, StalledHostLosesNoRecordAndSeesNoOverwrite) {
  Attach(kModeStandard);
  constexpr int kBatches = 250;
  std::atomic<int> queued{0};
  std::thread feeder([&] {
    auto own = SimDriver::Open();
    if (!own) return;
    for (int n = 0; n < kBatches; ++n) {
      // The driver's queue is bounded: wait for room while the reader drains it.
      while (!own->QueueBatch(KeyboardBatch({{n % 12 + 1}}, static_cast<std::uint16_t>(n)))) ::Sleep(2);
      queued.store(n + 1);
    }
  });
  ::Sleep(3000);  // the host thread does not serve its messages meanwhile
  const int queuedWhileStalled = queued.load();
  ASSERT_TRUE(CaptureHost::PumpUntil([] { return host().records.size() == kBatches; }, 120s))
      << host().records.size() << " records handled";
  feeder.join();
  std::cout << "[ figures  ] batches delivered while the host stalled: " << queuedWhileStalled << "\n";
  EXPECT_GT(queuedWhileStalled, 100);
  for (int n = 0; n < kBatches; ++n) ASSERT_EQ(host().records[static_cast<std::size_t>(n)].header, n) << "record " << n;
  std::vector<std::uint32_t> presses;
  for (const auto& e : host().events) {
    if (e.state == 1) presses.push_back(e.code);
  }
  ASSERT_EQ(presses.size(), static_cast<std::size_t>(kBatches));
  for (int n = 0; n < kBatches; ++n) EXPECT_EQ(presses[static_cast<std::size_t>(n)], 0xF1U + n % 12) << "record " << n;
}

// A replay of a handled record slipped in just before the batch's next records are handled (here from
// a message hook on the host's thread; any program can post the address) changes nothing: every record
// of the batch is handled once, and the third is not refused for a slot freed too early.
TEST_F(CaptureLibrary, ReplayBetweenTheRecordsOfABatchChangesNothing) {
  Attach(kModeSpecial);
  const HWND window = CaptureHost::CaptureWindow();
  ASSERT_NE(window, nullptr);
  std::vector<std::uintptr_t> seen;
  host().beforeRecord = [&](std::uintptr_t address) {
    // Before the second record and again before the third (F3 is up by then: a second handling of
    // the first record would press it again).
    if (seen.size() == 1 || seen.size() == 2) {
      for (int replay = 0; replay < 2; ++replay) ::SendMessageW(window, kCaptureRecordMessage, seen[0], 0);
    }
    seen.push_back(address);
  };
  ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{3}, {}, {5}}, 1)));  // F3 down, F3 up, F5 down
  ASSERT_TRUE(CaptureHost::PumpUntil([] { return host().events.size() >= 3; }, 10s)) << host().events.size();
  CaptureHost::Pump(100ms);
  host().beforeRecord = nullptr;
  EXPECT_EQ(host().events, (std::vector<KeyEventPost>{{0x3C, 1}, {0x3C, 0}, {0x3E, 1}}));

  ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{}}, 4)));  // the library goes on with the next batch
  ASSERT_TRUE(CaptureHost::PumpUntil([] { return host().events.size() == 4; }, 10s));
  EXPECT_EQ(host().events.back(), (KeyEventPost{0x3E, 0}));
}

// The device vanishes and returns again and again, its device change often handled before the old
// reader has seen its failure, and a mode change right behind it: every time a reader runs on the new
// handle, keys flow, and the driver's last mode request is the mode just set.
TEST_F(CaptureLibrary, VanishAndReturnInQuickSuccessionAlwaysEndWithAReaderInTheCurrentMode) {
  Attach(kModeStandard);
  const HWND window = CaptureHost::CaptureWindow();
  ASSERT_NE(window, nullptr);
  for (int round = 0; round < 30; ++round) {
    const int mode = round % 2 == 0 ? kModeSpecial : kModeStandard;
    ASSERT_TRUE(driver().Vanish(DeviceKind::Plain));
    ASSERT_TRUE(driver().Return(DeviceKind::Plain));
    ::SendMessageW(window, WM_DEVICECHANGE, 0x8000 /* arrival */, 0);
    host().SetFunctionKeyMode(mode);
    ASSERT_TRUE(CaptureHost::PumpUntil(
        [] {
          const auto counters = driver().GetCounters().value();
          return counters.pendingRequests == 1 &&
                 counters.openHandles[static_cast<std::size_t>(DeviceKind::Plain)] == 1;
        },
        10s))
        << "round " << round << ": no reader on an open device";
    host().events.clear();
    ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{1}}, 0)));
    ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{}}, 1)));
    ASSERT_TRUE(CaptureHost::PumpUntil([] { return host().events.size() == 2; }, 10s)) << "round " << round;
    const std::uint32_t code = mode == kModeSpecial ? 0x3A : 0xF1;
    EXPECT_EQ(host().events, (std::vector<KeyEventPost>{{code, 1}, {code, 0}})) << "round " << round;

    const auto log = driver().ReadLog();
    const auto lastOpen =
        std::find_if(log.rbegin(), log.rend(), [](const LogEntry& e) { return e.event == LogEvent::Open; });
    ASSERT_NE(lastOpen, log.rend()) << "round " << round;
    std::uint32_t lastMode = 0;
    for (const auto c : RequestCodes(EntriesOf(log, lastOpen->handle))) {
      if (c == HXS_IOCTL_MODE_SPECIAL || c == HXS_IOCTL_MODE_STANDARD) lastMode = c;
    }
    EXPECT_EQ(lastMode, mode == kModeSpecial ? HXS_IOCTL_MODE_SPECIAL : HXS_IOCTL_MODE_STANDARD) << "round " << round;
  }
  EXPECT_EQ(ThreadCount(), m_baseThreads + 1) << "one reader, not one per round";
}

// Another program closes the capture window: the library forgets it, records meanwhile are dropped
// without harm, the next parent call makes a new window that gets the records, and the close still
// releases, stops and closes everything.
TEST_F(CaptureLibrary, CaptureWindowClosedFromOutsideIsReplacedByTheNextParentCall) {
  Attach(kModeStandard);
  const HWND old = CaptureHost::CaptureWindow();
  ASSERT_NE(old, nullptr);
  host().readHeaders = false;  // addresses posted to a dead window are not the test's to read
  ::PostMessageW(old, WM_CLOSE, 0, 0);
  ASSERT_TRUE(CaptureHost::PumpUntil([&] { return ::IsWindow(old) == FALSE; }, 10s));
  ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{2}}, 0)));
  CaptureHost::Pump(200ms);
  EXPECT_TRUE(host().events.empty());
  EXPECT_EQ(driver().GetCounters().value().pendingRequests, 1U) << "the reader goes on";

  host().SetParentHWND(host().parent());
  const HWND fresh = CaptureHost::CaptureWindow();
  ASSERT_NE(fresh, nullptr);
  host().readHeaders = true;
  ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{4}}, 1)));
  ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{}}, 2)));
  ASSERT_TRUE(CaptureHost::PumpUntil([] { return host().events.size() == 2; }, 10s));
  EXPECT_EQ(host().events, (std::vector<KeyEventPost>{{0xF4, 1}, {0xF4, 0}}));

  const LogEntry open = *FirstOpen(driver().ReadLog());
  // The reader asks for the next status on its own thread after the last batch: the release is the
  // last request only once that one waits.
  ASSERT_TRUE(WaitForPendingStatus());
  host().Close();
  EXPECT_EQ(RequestCodes(EntriesOf(driver().ReadLog(), open.handle)).back(), HXS_IOCTL_MODE_RELEASE);
  EXPECT_EQ(OpenHandles(DeviceKind::Plain), 0U);
  EXPECT_EQ(::IsWindow(fresh), FALSE);
}

// A driver that completes batch reads with only the bytes it fills: every ring slot is filled once,
// then ready words come with nothing to read (reads of no byte). The slots' old records are not taken
// for new ones: no key acts twice, and the library reads on.
TEST_F(CaptureLibrary, ShortReadsWithNothingToReadActOnNoKeyTwice) {
  Attach(kModeStandard);
  ASSERT_TRUE(driver().SetShortReads(true));
  constexpr int kBatches = 100;  // with Attach's batch in slot 0, slots 1..99 and 0 again
  for (int n = 0; n < kBatches; ++n) {
    // F-key down in even batches, all up in odd ones; the driver queues 64 batches at most.
    const std::vector<std::vector<int>> report =
        n % 2 == 0 ? std::vector<std::vector<int>>{{n / 2 % 12 + 1}} : std::vector<std::vector<int>>{{}};
    ASSERT_TRUE(driver().QueueBatch(KeyboardBatch(report, static_cast<std::uint16_t>(n))));
    if (n % 50 == 49) {
      ASSERT_TRUE(
          CaptureHost::PumpUntil([&] { return host().records.size() == static_cast<std::size_t>(n + 1); }, 10s));
    }
  }
  ASSERT_EQ(host().events.size(), static_cast<std::size_t>(kBatches));
  // Ready words with nothing to read, two at a time (a third in a row would end the reader), each pair
  // followed by a batch of all keys up: the reads of no byte go round every slot once and more.
  // A read takes the oldest batch queued, whichever word announced it: the batch is queued only once
  // both words have been read.
  constexpr int kPairs = 75;
  for (int n = 0; n < kPairs; ++n) {
    ASSERT_TRUE(driver().QueueStatus(HXS_STATUS_RECORDS_READY));
    ASSERT_TRUE(driver().QueueStatus(HXS_STATUS_RECORDS_READY));
    ASSERT_TRUE(CaptureHost::PumpUntil(
        [] {
          const auto counters = driver().GetCounters().value();
          return counters.queuedStatus == 0 && counters.pendingRequests == 1;
        },
        10s));
    ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{}}, static_cast<std::uint16_t>(1000 + n))));
    ASSERT_TRUE(CaptureHost::PumpUntil(
        [&] { return host().records.size() == static_cast<std::size_t>(kBatches + n + 1); }, 10s));
  }
  ASSERT_TRUE(WaitForPendingStatus());
  CaptureHost::Pump(200ms);
  const auto log = driver().ReadLog();
  const auto emptyReads = std::count_if(log.begin(), log.end(), [](const LogEntry& e) {
    return e.code == HXS_IOCTL_READ_BATCH && e.ended && e.information == 0;
  });
  EXPECT_EQ(emptyReads, 2 * kPairs) << "the reads returned no byte";
  ASSERT_EQ(host().records.size(), static_cast<std::size_t>(kBatches + kPairs)) << "records posted again";
  for (int n = 0; n < kPairs; ++n) {
    EXPECT_EQ(host().records[static_cast<std::size_t>(kBatches + n)].header, 1000 + n) << "an old record taken for new";
  }
  EXPECT_EQ(host().events.size(), static_cast<std::size_t>(kBatches)) << "keys acted again";

  ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{5}}, 500)));
  ASSERT_TRUE(CaptureHost::PumpUntil([] { return host().events.size() == kBatches + 1; }, 10s));
  EXPECT_EQ(host().events.back(), (KeyEventPost{0xF5, 1}));
  EXPECT_EQ(host().records.back().header, 500);
}

// Drivers that answer every status request at once and never deliver a record: one that says "ready"
// and then fails every read, one that answers with a word nobody knows. The reader gives up after a
// few answers instead of spinning, and gives the device back; the keys work again after the next
// device change. Before, the first asked about 1,300 times a second, forever, and the second as fast.
TEST_F(CaptureLibrary, DriversThatAnswerAtOnceWithNoRecordDoNotSpinAndTheKeysComeBackAfterADeviceChange) {
  struct Switch {
    const char* name;
    bool (SimDriver::*set)(bool);
  };
  for (const Switch& driverSwitch :
       {Switch{"failing reads", &SimDriver::SetFailingReads}, Switch{"unknown words", &SimDriver::SetUnknownWords}}) {
    SCOPED_TRACE(driverSwitch.name);
    ASSERT_TRUE(driver().ClearAll());
    host().events.clear();
    Attach(kModeStandard);
    const std::uint32_t before = driver().GetCounters().value().statusRequests;
    ASSERT_TRUE((driver().*driverSwitch.set)(true));
    CaptureHost::Pump(1s);
    const auto counters = driver().GetCounters().value();
    EXPECT_LE(counters.statusRequests - before, 5U) << "status requests in one second";
    EXPECT_GE(counters.statusRequests - before, 1U) << "the switch did not reach the reader";
    EXPECT_EQ(OpenHandles(DeviceKind::Plain), 0U) << "the reader gave up, the device went back";
    EXPECT_EQ(ThreadCount(), m_baseThreads) << "the reader's thread is gone";

    ASSERT_TRUE((driver().*driverSwitch.set)(false));
    ASSERT_NE(CaptureHost::CaptureWindow(), nullptr);
    ::SendMessageW(CaptureHost::CaptureWindow(), WM_DEVICECHANGE, 0x0007 /* nodes changed */, 0);
    ASSERT_TRUE(WaitForPendingStatus());
    ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{3}}, 1)));
    ASSERT_TRUE(driver().QueueBatch(KeyboardBatch({{}}, 2)));
    ASSERT_TRUE(CaptureHost::PumpUntil([] { return host().events.size() == 2; }, 10s));
    EXPECT_EQ(host().events, (std::vector<KeyEventPost>{{0xF3, 1}, {0xF3, 0}}));
    host().Close();
  }
}

// Stands for the tray program's window: a resume sent to it sets the mode through the export.
constexpr UINT kResumeMessage = WM_APP + 0x40;
std::atomic<bool> g_closing{false};
std::atomic<int> g_resumesInClose{0};
CaptureHost* g_host = nullptr;
LRESULT CALLBACK TrayLikeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kResumeMessage) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  if (g_closing.load()) g_resumesInClose.fetch_add(1);
  g_host->SetFunctionKeyMode(static_cast<int>(wParam));
  return 0;
}

// Huxel_Close waits for its reader while the driver holds the cancel of the reader's request; inside
// that wait a device change reaches the capture window and a resume reaches the host, which sets the
// special mode. Neither reopens nor sends anything: the release stays the last mode request, the
// handle is closed once, and the mode after the close is the release (a re-attach without Init sends it).
TEST_F(CaptureLibrary, DeviceChangeAndModeChangeInsideTheCloseChangeNothing) {
  Attach(kModeStandard);
  const LogEntry open = *FirstOpen(driver().ReadLog());
  const HWND captureWindow = CaptureHost::CaptureWindow();
  ASSERT_NE(captureWindow, nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &TrayLikeProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"TrayLikeForCloseTest";
  ::RegisterClassW(&windowClass);
  const HWND trayLike = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          windowClass.hInstance, nullptr);
  ASSERT_NE(trayLike, nullptr);
  g_host = &host();

  ASSERT_TRUE(driver().HoldCancel(true));
  std::atomic<bool> servedWhileHeld{false};
  std::thread neighbour([&] {
    auto own = SimDriver::Open();
    if (!own) return;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (own->GetCounters().value().heldCancels == 0 && std::chrono::steady_clock::now() < deadline) ::Sleep(5);
    DWORD_PTR result = 0;
    const bool changed = ::SendMessageTimeoutW(captureWindow, WM_DEVICECHANGE, 0x0007, 0, SMTO_BLOCK, 5000, &result);
    const bool resumed = ::SendMessageTimeoutW(trayLike, kResumeMessage, kModeSpecial, 0, SMTO_BLOCK, 5000, &result);
    servedWhileHeld = changed && resumed && own->GetCounters().value().heldCancels == 1;
    own->HoldCancel(false);
  });
  g_closing = true;
  host().Close();
  g_closing = false;
  neighbour.join();
  EXPECT_TRUE(servedWhileHeld) << "the messages did not reach the library inside its close";
  EXPECT_EQ(g_resumesInClose.load(), 1);

  const auto log = driver().ReadLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const LogEntry& e) { return e.event == LogEvent::Open; }), 1)
      << "a device change inside the close opened the device again";
  const auto codes = RequestCodes(EntriesOf(log, open.handle));
  ASSERT_FALSE(codes.empty());
  std::uint32_t lastMode = 0;
  for (const auto c : codes) {
    if (c == HXS_IOCTL_MODE_SPECIAL || c == HXS_IOCTL_MODE_STANDARD || c == HXS_IOCTL_MODE_RELEASE) lastMode = c;
  }
  EXPECT_EQ(lastMode, HXS_IOCTL_MODE_RELEASE);
  EXPECT_EQ(OpenHandles(DeviceKind::Plain), 0U);
  EXPECT_EQ(driver().GetCounters().value().pendingRequests, 0U);

  host().SetParentHWND(host().parent());  // no Init: the open sends the mode the close left
  ASSERT_TRUE(WaitForPendingStatus());
  const auto after = driver().ReadLog();
  const auto reopened = std::find_if(after.begin(), after.end(), [&](const LogEntry& e) {
    return e.event == LogEvent::Open && e.handle != open.handle;
  });
  ASSERT_NE(reopened, after.end());
  const auto reopenCodes = RequestCodes(EntriesOf(after, reopened->handle));
  ASSERT_FALSE(reopenCodes.empty());
  EXPECT_EQ(reopenCodes[0], HXS_IOCTL_MODE_RELEASE) << "FunctionKeyMode after the close is not the release";
  ::DestroyWindow(trayLike);
}

}  // namespace
}  // namespace tessel::testing
