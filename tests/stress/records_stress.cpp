#include "tests/stress/records_stress.h"

#include <windows.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "contract/huxel_contract.h"
#include "sim/bench/figures.h"
#include "sim/bench/wait_for_driver.h"
#include "sim/driver/sim_driver_client.h"
#include "tests/stress/process_counters.h"
#include "tests/stress/record_stream.h"
#include "tests/stress/stress_host.h"

namespace tessel::stress {
namespace {

constexpr UINT kCaptureRecordMessage = WM_APP + 0xCA;
constexpr DWORD kNoProgressLimitMs = 60000;
constexpr std::size_t kMemorySamples = 64;

const UINT g_keyEventMessage = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);

// Everything the UI thread checks; touched only on that thread, except the atomics.
struct Receiver {
  StreamTally records;
  std::uint64_t events = 0;
  std::uint64_t wrongEvents = 0;
  RecordsOptions options;
  std::array<std::size_t, kMemorySamples> memory{};  // private bytes, sampled evenly over the run
  std::size_t memorySamples = 0;
  std::atomic<std::uint64_t> progress{0};
};
Receiver g_receiver;

std::size_t PrivateBytes() { return CountPrivateBytes(::GetCurrentProcess()).value_or(0); }

void BusyWait(unsigned microseconds) {
  LARGE_INTEGER frequency, start, now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  const LONGLONG ticks = frequency.QuadPart * microseconds / 1000000;
  do {
    ::QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < ticks);
}

WNDPROC g_captureProc = nullptr;

// In front of the capture window's own procedure (a subclass: no system call per message, unlike a
// message hook): sees each record just before the library handles it.
LRESULT CALLBACK RecordSpy(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCaptureRecordMessage) {
    auto& r = g_receiver;
    Tally(r.records,
          std::span<const std::uint8_t, kRecordSize>(reinterpret_cast<const std::uint8_t*>(wParam), kRecordSize));
    r.progress.fetch_add(1);
    BusyWait(r.options.slowMicroseconds);
    if (r.options.stallEvery != 0 && r.records.received % r.options.stallEvery == 0) {
      ::Sleep(r.options.stallMilliseconds);
    }
    const std::uint64_t every = std::max<std::uint64_t>(r.options.records / (kMemorySamples - 1), 1);
    if (r.records.received % every == 0 && r.memorySamples < kMemorySamples)
      r.memory[r.memorySamples++] = PrivateBytes();
  }
  return ::CallWindowProcW(g_captureProc, hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == g_keyEventMessage) {
    auto& r = g_receiver;
    const ExpectedEvent expected = StressEvent(static_cast<std::uint32_t>(r.events++));
    if (wParam != expected.code || static_cast<std::uint32_t>(lParam) != expected.state) ++r.wrongEvents;
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

struct FeedResult {
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
  std::uint64_t batches = 0;
  std::uint32_t replugs = 0;
  std::uint32_t recovered = 0;
  std::uint32_t modeResent = 0;
  double replugMsMax = 0;
};

template <typename Done>
bool WaitFor(Done done, DWORD timeoutMs) {
  const DWORD start = ::GetTickCount();
  while (!done()) {
    if (::GetTickCount() - start > timeoutMs) return false;
    ::Sleep(1);
  }
  return true;
}

// Unplugs the device, waits for the library to give its handle back, plugs it in and tells the
// capture window (as the system's device-change broadcast would), then checks that a new handle's
// first request was the mode.
void Replug(sim::SimDriver& driver, HWND captureWindow, FeedResult& result) {
  using sim::DeviceKind;
  const DWORD start = ::GetTickCount();
  ++result.replugs;
  const auto plain = static_cast<std::size_t>(DeviceKind::Plain);
  const std::uint32_t opensBefore = driver.GetCounters().value().opens[plain];
  if (!driver.Vanish(DeviceKind::Plain)) return;
  if (!WaitFor([&] { return driver.GetCounters().value().openHandles[plain] == 0; }, kNoProgressLimitMs)) return;
  if (!driver.Return(DeviceKind::Plain)) return;
  ::PostMessageW(captureWindow, WM_DEVICECHANGE, 0x0007 /* DBT_DEVNODES_CHANGED */, 0);
  if (!WaitFor(
          [&] {
            const auto counters = driver.GetCounters().value();
            return counters.opens[plain] == opensBefore + 1 && counters.openHandles[plain] == 1;
          },
          kNoProgressLimitMs)) {
    return;
  }
  ++result.recovered;
  // The newest open and its first request, once that request has ended.
  bool resent = false;
  WaitFor(
      [&] {
        const auto log = driver.ReadLog();
        const auto open = std::find_if(log.rbegin(), log.rend(),
                                       [](const sim::LogEntry& e) { return e.event == sim::LogEvent::Open; });
        if (open == log.rend()) return false;
        const auto first = std::find_if(log.begin(), log.end(), [&](const sim::LogEntry& e) {
          return e.handle == open->handle && e.event == sim::LogEvent::Request;
        });
        if (first == log.end()) return false;
        resent = first->code == HXS_IOCTL_MODE_STANDARD && first->ended && first->status == sim::kStatusSuccess;
        return true;
      },
      kNoProgressLimitMs);
  if (resent) ++result.modeResent;
  result.replugMsMax = std::max(result.replugMsMax, static_cast<double>(::GetTickCount() - start));
}

void Feed(const RecordsOptions& options, HWND captureWindow, FeedResult& result) {
  auto driver = sim::SimDriver::Open();
  if (!driver) {
    result.failed.store(true);
    result.done.store(true);
    return;
  }
  BatchBytes batch{};
  std::uint32_t sequence = 0;
  std::uint32_t nextReplug = options.replugEvery;
  while (sequence < options.records) {
    const std::uint32_t count = std::min<std::uint32_t>(BatchRecordCount(result.batches), options.records - sequence);
    FillBatch(batch, sequence, count);
    // The driver's queue is bounded: at full speed it is often full, and the feeder waits for room.
    while (!driver->QueueBatch(batch)) ::Sleep(1);
    ++result.batches;
    sequence += count;
    if (options.replugEvery != 0 && sequence >= nextReplug && sequence < options.records) {
      Replug(*driver, captureWindow, result);
      nextReplug += options.replugEvery;
    }
  }
  result.done.store(true);
}

}  // namespace

int RunRecordsStress(const RecordsOptions& options) {
  g_receiver.options = options;
  StressHost host;
  if (!host.Start(L"StressParent", &ParentProc)) return 1;
  auto& driver = host.driver;
  auto& huxel = host.huxel;
  const HWND parent = host.parent;
  huxel.Init();
  huxel.SetParentHWND(parent);
  huxel.SetFunctionKeyMode(huxel::MODE_STANDARD);  // every record one event, no strokes, no timers
  const HWND captureWindow = CaptureWindowOfThisProcess();
  if (parent == nullptr || captureWindow == nullptr ||
      !PumpUntil([&] { return driver->GetCounters().value().pendingRequests == 1; }, std::chrono::seconds(10))) {
    std::fprintf(stderr, "the library did not attach\n");
    return 1;
  }
  g_captureProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(captureWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordSpy)));
  const ProcessCounts countsBefore = CountProcess(::GetCurrentProcessId(), ::GetCurrentProcess());

  FeedResult feed;
  const DWORD started = ::GetTickCount();
  std::thread feeder([&] { Feed(options, captureWindow, feed); });
  std::uint64_t lastProgress = 0;
  DWORD lastProgressAt = ::GetTickCount();
  std::uint32_t nudges = 0;
  bool stuck = false;
  while (
      !(feed.done.load() && g_receiver.records.received >= options.records && g_receiver.events >= options.records)) {
    PumpFor(std::chrono::milliseconds(200));
    const std::uint64_t progress = g_receiver.progress.load() + g_receiver.events;
    if (progress != lastProgress) {
      lastProgress = progress;
      lastProgressAt = ::GetTickCount();
      continue;
    }
    // A status word taken by a read that failed as the device vanished leaves its batch queued in the
    // driver with no word of its own: each later word reads the oldest batch, so such batches only lag
    // behind, and once the stream has ended and the reader waits, the lagging ones wait for words that
    // never come. One word each brings them out; at most one per unplug can be needed.
    const auto counters = driver->GetCounters().value();
    if (feed.done.load() && ::GetTickCount() - lastProgressAt > 1000 && counters.pendingRequests == 1 &&
        counters.queuedBatches > counters.queuedStatus) {
      for (std::uint32_t i = counters.queuedStatus; i < counters.queuedBatches; ++i) {
        driver->QueueStatus(HXS_STATUS_RECORDS_READY);
        ++nudges;
      }
      lastProgressAt = ::GetTickCount();
    }
    if (::GetTickCount() - lastProgressAt > kNoProgressLimitMs) {
      stuck = true;
      break;
    }
  }
  const double seconds = (::GetTickCount() - started) / 1000.0;
  if (stuck) feed.done.store(true);
  feeder.join();
  PumpFor(std::chrono::milliseconds(200));
  const ProcessCounts countsAfter = CountProcess(::GetCurrentProcessId(), ::GetCurrentProcess());
  huxel.Close();
  const auto countersAfterClose = driver->GetCounters().value();

  const auto& r = g_receiver;
  // Memory: the median of the samples of the run's second quarter against that of its last quarter.
  // Single samples jump with the backlog in the message queue at a stall; a leak moves the medians apart
  // by half the run's worth of it.
  const auto median = [&r](std::size_t from, std::size_t to) {
    std::vector<std::size_t> part(r.memory.begin() + static_cast<std::ptrdiff_t>(from),
                                  r.memory.begin() + static_cast<std::ptrdiff_t>(to));
    if (part.empty()) return 0.0;
    std::nth_element(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2), part.end());
    return part[part.size() / 2] / 1024.0;
  };
  const std::size_t n = r.memorySamples;
  const double memoryFirstKb = median(n / 4, n / 2);
  const double memoryLastKb = median(3 * n / 4, n);
  double memoryMaxKb = 0;
  for (std::size_t i = 0; i < n; ++i) memoryMaxKb = std::max(memoryMaxKb, r.memory[i] / 1024.0);
  // Heap noise stays below this; a leak of half a byte per record passes it over a million records.
  constexpr double kFlatKb = 256;
  const bool memoryFlat = n >= 8 && memoryFirstKb > 0 && memoryLastKb - memoryFirstKb <= kFlatKb;
  const bool threadsFlat = countsBefore.threads == countsAfter.threads;

  bench::Figure("stress.records")
      .Add("records", static_cast<std::size_t>(options.records))
      .Add("batches", static_cast<std::size_t>(feed.batches))
      .Add("received", static_cast<std::size_t>(r.records.received))
      .Add("lost", static_cast<std::size_t>(
                       r.records.lost + (options.records - std::min<std::uint64_t>(options.records, r.records.next))))
      .Add("repeated", static_cast<std::size_t>(r.records.repeated))
      .Add("corrupted", static_cast<std::size_t>(r.records.corrupted))
      .Add("events", static_cast<std::size_t>(r.events))
      .Add("wrong_events", static_cast<std::size_t>(r.wrongEvents))
      .Add("replug_every", static_cast<std::size_t>(options.replugEvery))
      .Add("replugs", static_cast<std::size_t>(feed.replugs))
      .Add("recovered", static_cast<std::size_t>(feed.recovered))
      .Add("mode_resent", static_cast<std::size_t>(feed.modeResent))
      .Add("replug_ms_max", feed.replugMsMax, 0)
      .Add("status_nudges", static_cast<std::size_t>(nudges))
      .Add("slow_us", static_cast<std::size_t>(options.slowMicroseconds))
      .Add("stall_every", static_cast<std::size_t>(options.stallEvery))
      .Add("stall_ms", static_cast<std::size_t>(options.stallMilliseconds))
      .Add("seconds", seconds, 1)
      .Add("records_per_second", r.records.received / std::max(seconds, 0.001), 0)
      .Add("memory_first_kb", memoryFirstKb, 0)
      .Add("memory_last_kb", memoryLastKb, 0)
      .Add("memory_max_kb", memoryMaxKb, 0)
      .Add("memory_samples", r.memorySamples)
      .Add("threads_before", countsBefore.threads.value_or(0))
      .Add("threads_after", countsAfter.threads.value_or(0))
      .Add("driver_handles_after_close", static_cast<std::size_t>(countersAfterClose.openHandles[HXS_DEVICE_PLAIN]))
      .Print();
  const bool passed = !stuck && !feed.failed.load() && r.records.Clean() && r.records.next == options.records &&
                      r.records.received == options.records && r.events == options.records && r.wrongEvents == 0 &&
                      feed.recovered == feed.replugs && feed.modeResent == feed.replugs && nudges <= feed.replugs &&
                      memoryFlat && threadsFlat && countersAfterClose.openHandles[HXS_DEVICE_PLAIN] == 0;
  std::fprintf(stderr,
               "records: %llu of %u received in %.1f s; lost %llu, repeated %llu, corrupted %llu; events %llu "
               "(wrong %llu); replugs %u, recovered %u, mode sent again %u; status nudges %u; private bytes %.0f -> "
               "%.0f KB (max %.0f); threads %zu -> %zu%s\n%s\n",
               static_cast<unsigned long long>(r.records.received), options.records, seconds,
               static_cast<unsigned long long>(r.records.lost), static_cast<unsigned long long>(r.records.repeated),
               static_cast<unsigned long long>(r.records.corrupted), static_cast<unsigned long long>(r.events),
               static_cast<unsigned long long>(r.wrongEvents), feed.replugs, feed.recovered, feed.modeResent, nudges,
               memoryFirstKb, memoryLastKb, memoryMaxKb, countsBefore.threads.value_or(0),
               countsAfter.threads.value_or(0), stuck ? "; STUCK: no progress for 60 s" : "",
               passed ? "PASSED" : "FAILED");
  return passed ? 0 : 1;
}

}  // namespace tessel::stress
