// Cost of DispatchKeyRecord per record on recorded key sequences, with ports that do nothing, and the
// heap allocations on that path (counted by replacing the global allocation functions of this binary).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "capture/action_engine.h"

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

// The fastest repetition: on a shared machine the least disturbed one.
double Fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

class NoOutput final : public KeyOutputPort, public TimerPort, public HostNotifier {
 public:
  void KeybdEvent(std::uint8_t /*vk*/, bool /*keyUp*/) override {}
  std::uintptr_t SetTimer(unsigned id, unsigned /*periodMs*/) override { return id; }
  void KillTimer(unsigned /*id*/) override {}
  bool HasParent() const override { return true; }
  void Post(std::uint8_t /*code*/, std::uint8_t /*state*/) override {}
};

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

}  // namespace

BENCHMARK_MAIN();
