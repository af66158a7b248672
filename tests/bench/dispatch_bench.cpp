// Cost of DispatchKeyRecord per record on recorded key sequences, with ports that do nothing, and the
// heap allocations on that path (counted by replacing the global allocation functions of this binary).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "capture/action_engine.h"
#include "capture/key_decoder.h"
#include "tests/bench/recorded_sessions.h"
#include "tests/support/capture_fakes.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

void* CountedAlloc(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* CountedAlignedAlloc(std::size_t size, std::align_val_t align) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  const auto alignment = static_cast<std::size_t>(align);
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t align) { return CountedAlignedAlloc(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return CountedAlignedAlloc(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace huxel;
using huxel::testing::NoOutput;

// The fastest repetition: on a shared machine the least disturbed one.
double Fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

CaptureRecordBytes Keyboard(std::initializer_list<std::uint8_t> usages) {
  std::array<std::uint8_t, kKeyboardReportLength> report{};
  std::size_t at = kKeyboardFirstKeyByte;
  for (const auto usage : usages) report[at++] = usage;
  return EncodeCaptureRecord(REPORT_KIND_KEYBOARD, kKeyboardReportLength, report);
}

CaptureRecordBytes Consumer(std::uint16_t usage) {
  const std::array<std::uint8_t, 3> report{1, static_cast<std::uint8_t>(usage & 0xFF),
                                           static_cast<std::uint8_t>(usage >> 8)};
  return EncodeCaptureRecord(REPORT_KIND_CONSUMER, 3, report);
}

// A session at the keyboard as the driver delivers it: top-row keys alone and together, held reports
// repeated, ordinary keys, both report kinds, volume and previous/next presses, and records of other
// kinds. It ends with nothing held, so it can be played again and again.
std::vector<CaptureRecordBytes> RecordedSession() {
  std::vector<CaptureRecordBytes> records{
      Keyboard({0x3C}),
      Keyboard({}),  // hot key 3
      Keyboard({0x04}),
      Keyboard({0x04, 0x05}),  // ordinary letters: no event
      Keyboard({0x05}),
      Keyboard({}),  //
      Keyboard({0x3E, 0x3C}),
      Keyboard({0x3E, 0x3C}),  // F3 and F5 together, repeated
      Keyboard({}),
      Keyboard({0x42}),  // volume up (key 9)
      Keyboard({0x42}),
      Keyboard({0x42}),  // held: repeated reports
      Keyboard({}),
      Keyboard({0x45}),  // next track (key 12), short press
      Keyboard({}),
      Keyboard({0x44}),  // play/pause
      Keyboard({}),
      Consumer(0x01B0),  // consumer key 2
      Consumer(0x00E2),
      Consumer(0),  // key 7, then usage 0 releases both
      Consumer(0x00E9),
      Consumer(0),  // key 9
      Consumer(0x00B6),
      Consumer(0),  // key 10
      Consumer(0x00E0),
      Consumer(0),                                                 // a usage outside the table
      EncodeCaptureRecord(2, 14, std::array<std::uint8_t, 14>{}),  // a touch-pad record
  };
  return records;
}

void BM_DispatchKeyRecord(benchmark::State& state) {
  NoOutput ports;
  ActionEngine engine(ports, ports, ports);
  engine.SetMode(static_cast<std::int32_t>(state.range(0)));
  const std::vector<CaptureRecordBytes> records = RecordedSession();
  std::size_t next = 0;
  const std::uint64_t allocationsBefore = g_allocations.load();
  for (auto _ : state) {
    engine.DispatchKeyRecord(records[next]);
    if (++next == records.size()) next = 0;
  }
  const std::uint64_t allocations = g_allocations.load() - allocationsBefore;
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_record"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_DispatchKeyRecord)
    ->ArgName("mode")
    ->Arg(MODE_SPECIAL)
    ->Arg(MODE_STANDARD)
    ->Arg(MODE_RELEASED)
    ->Repetitions(5)
    ->ComputeStatistics("min", Fastest)
    ->ReportAggregatesOnly(true);

// With a monitor attached (here one that does nothing): the raw row and the post rows on the path.
void BM_DispatchKeyRecordWithMonitor(benchmark::State& state) {
  NoOutput ports;
  NullMonitor monitor;
  ActionEngine engine(ports, ports, ports);
  engine.SetMonitor(&monitor);
  const std::vector<CaptureRecordBytes> records = RecordedSession();
  std::size_t next = 0;
  const std::uint64_t allocationsBefore = g_allocations.load();
  for (auto _ : state) {
    engine.DispatchKeyRecord(records[next]);
    if (++next == records.size()) next = 0;
  }
  const std::uint64_t allocations = g_allocations.load() - allocationsBefore;
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_DispatchKeyRecordWithMonitor)
    ->Repetitions(5)
    ->ComputeStatistics("min", Fastest)
    ->ReportAggregatesOnly(true);

// The recorded sessions, played record by record on virtual time: before each record the engine's
// timers that fell due since the last one fire (volume repeat every 30 ms, the long press at 450 ms),
// as the capture window's thread would run them. One benchmark iteration is one record with the
// timer ticks due before it, so the time per iteration is the cost per record. Repetitions come from
// the command line (scripts/bench interleaves them with the baseline's).
class SessionTimers final : public TimerPort {
 public:
  std::uintptr_t SetTimer(unsigned id, unsigned periodMs) override {
    if (id >= m_due.size()) return 0;
    m_period[id] = periodMs;
    m_due[id] = now + periodMs;
    return id;
  }
  void KillTimer(unsigned id) override {
    if (id < m_due.size()) m_due[id] = kIdle;
  }
  // Fires the timers due up to `target`, earliest first.
  void AdvanceTo(std::uint64_t target, ActionEngine& engine) {
    for (;;) {
      unsigned next = 0;
      for (unsigned id = 1; id < m_due.size(); ++id) {
        if (m_due[id] <= target && (next == 0 || m_due[id] < m_due[next])) next = id;
      }
      if (next == 0) break;
      now = m_due[next];
      m_due[next] += m_period[next];
      ++ticks;
      if (next == kVolumeRepeatTimer) engine.VolumeRepeatProc();
      if (next == kLongPressTimer) engine.LongPressProc();
    }
    now = target;
  }
  std::uint64_t now = 0;
  std::uint64_t ticks = 0;

 private:
  static constexpr std::uint64_t kIdle = ~std::uint64_t{0};
  std::array<std::uint64_t, 3> m_due{kIdle, kIdle, kIdle};
  std::array<std::uint64_t, 3> m_period{};
};

const std::array<bench::RecordedSession, 3>& Sessions() {
  static const std::array<bench::RecordedSession, 3> sessions{bench::TypingSession(), bench::VolumeHoldSession(),
                                                              bench::LongPressSession()};
  return sessions;
}

void BM_RecordedSession(benchmark::State& state) {
  const bench::RecordedSession& session = Sessions()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(session.name);
  NoOutput ports;
  SessionTimers timers;
  ActionEngine engine(ports, timers, ports);
  engine.SetMode(static_cast<std::int32_t>(state.range(1)));
  std::size_t next = 0;
  std::uint64_t start = 0;  // virtual time of the current play's start
  const std::uint64_t allocationsBefore = g_allocations.load();
  for (auto _ : state) {
    const auto& step = session.records[next];
    timers.AdvanceTo(start + step.atMs, engine);
    engine.DispatchKeyRecord(step.record);
    if (++next == session.records.size()) {
      next = 0;
      start += session.lengthMs;
      timers.AdvanceTo(start, engine);
    }
  }
  const std::uint64_t allocations = g_allocations.load() - allocationsBefore;
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_record"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["ticks_per_record"] =
      benchmark::Counter(static_cast<double>(timers.ticks), benchmark::Counter::kAvgIterations);
  state.counters["records_per_play"] = static_cast<double>(session.records.size());
}
BENCHMARK(BM_RecordedSession)
    ->ArgNames({"session", "mode"})
    ->ArgsProduct({{0, 1, 2}, {MODE_SPECIAL, MODE_STANDARD}})
    ->ComputeStatistics("min", Fastest)
    ->ReportAggregatesOnly(true);

// The baseline of the same run: the decoder alone on the same records (every event of each record
// taken out, nothing acted on), the least any handling of a record costs.
void BM_DecodeOnly(benchmark::State& state) {
  const bench::RecordedSession& session = Sessions()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(session.name);
  HeldKeys held;
  std::size_t next = 0;
  std::uint64_t events = 0;
  for (auto _ : state) {
    const CaptureRecordView view = ViewCaptureRecord(session.records[next].record);
    KeyEvent event{};
    while (DecodeNextKeyEvent(held, view.reportKind, view.report, view.reportLength, event)) ++events;
    benchmark::DoNotOptimize(event);
    if (++next == session.records.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["events_per_record"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DecodeOnly)
    ->ArgName("session")
    ->DenseRange(0, 2)
    ->ComputeStatistics("min", Fastest)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
