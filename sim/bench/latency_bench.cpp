// End-to-end latency under Wine, the product against the bare pipeline in alternating blocks of one run:
//   events:  one record injected into the simulated driver -> the key event at the host window
//            (Huxel64.dll attached in special mode, keyboard F1-F6: hot-key events, no strokes);
//   strokes: one record -> the synthesized key seen by a low-level keyboard hook of another thread
//            (consumer usage of top-row key 1: the library strokes F1; the bare receiver strokes it too).
// For events, more pipelines add to the bare one what the product does on the path beyond it, one thing
// at a time (its own event per driver request, the second post from the capture window to the host,
// the ring's freed-slot wake-up per batch), so that a difference between bare and product comes with
// its causes.
//   monitor: the events again, the library with its monitor shown and at least 5,000 rows in its log
//            against the library without it and with the monitor at 100 rows, each attach filling the
//            log first. The log shows its rows a while after they come, on the window's thread that
//            also takes the records; so that a record can meet that work as a key does, each press here
//            comes at a random moment up to kMonitorSpreadMs after the last record, from the injecting
//            thread alone.
// Each sample starts just before the injection call and the driver has the reader's status request
// pending before every injection, so each one is measured from an idle pipeline.
// The library is a copy in a folder of its own, so that its Huxel.ini (the monitor's switch) is ours.
//   latency_bench.exe [--events N] [--strokes N] [--monitor N] [--block B]
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "contract/huxel_contract.h"
#include "resources/monitor_ids.h"
#include "sim/bench/bare_pipeline.h"
#include "sim/bench/figures.h"
#include "sim/bench/qpc_clock.h"
#include "sim/bench/unmanaged_windows.h"
#include "sim/bench/wait_for_driver.h"
#include "sim/common/huxel_exports.h"
#include "sim/common/message_pump.h"
#include "sim/common/win_process.h"
#include "sim/driver/sim_driver_client.h"

namespace {

using tessel::bench::BarePipeline;
using tessel::bench::Figure;
using tessel::bench::NowMicroseconds;
using tessel::bench::Summarize;
using tessel::testing::PumpFor;
using tessel::testing::PumpUntil;

constexpr UINT kBareRecordMessage = WM_APP + 1;
constexpr UINT kBareRelayMessage = WM_APP + 2;
constexpr int kWarmupPerBlock = 2;
constexpr std::chrono::milliseconds kEventTimeout{5000};
constexpr int kMonitorRounds = 3;        // attaches of each pipeline in the monitor run
constexpr DWORD kMonitorSpreadMs = 200;  // most of the log's wait before it shows its rows (250 ms)

const UINT g_keyEventMessage = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);

enum class Kind { Events, Strokes };

struct Pipeline {
  const char* name;  // the figure's key
  bool huxel;
  unsigned extras;      // BareExtras of a bare pipeline
  bool relay;           // the receiver posts once more and the sample ends at that second message
  int monitorRows = 0;  // Huxel64.dll with its monitor shown and at least this many rows in the log
};
constexpr Pipeline kBare{"bare", false, 0, false};
constexpr Pipeline kHuxel{"huxel", true, 0, false};
constexpr Pipeline kMonitorPipelines[] = {
    kHuxel, {"huxel_monitor_100", true, 0, false, 100}, {"huxel_monitor_5000", true, 0, false, 5000}};
constexpr Pipeline kEventDecomposition[] = {
    kBare,
    {"bare_event_per_request", false, tessel::bench::kEventPerRequest, false},
    {"bare_event_post", false, tessel::bench::kEventPerRequest, true},
    {"bare_event_post_wake", false, tessel::bench::kEventPerRequest | tessel::bench::kWakePerBatch, true},
    kHuxel,
};
constexpr Pipeline kStrokePipelines[] = {kBare, kHuxel};

// What the host window and the hook thread saw of the current sample.
struct Receipt {
  std::atomic<bool> arrived{false};  // the key event (Huxel) or the record (bare) reached the window
  double arrivedAt = 0;
  std::uint32_t code = 0, state = 0;
  HANDLE strokeSeen = nullptr;  // set by the hook on the injected F1 press
  std::atomic<double> strokeAt{0};
  bool strokeFromBare = false;  // the bare receiver strokes F1 for a press record
  bool relay = false;           // the bare receiver posts once more
  tessel::bench::BarePipeline* bare = nullptr;
};
Receipt g_receipt;

void TapF1() {
  ::keybd_event(VK_F1, VK_F1, 0, 0);
  ::Sleep(0);
  ::keybd_event(VK_F1, VK_F1, KEYEVENTF_KEYUP, 0);
  ::Sleep(0);
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kBareRecordMessage && g_receipt.relay) {
    // As the capture window: the key event goes out first, then the record is given back.
    ::PostMessageW(hwnd, kBareRelayMessage, wParam, lParam);
    if (g_receipt.bare != nullptr) g_receipt.bare->Handled();
    return 0;
  }
  if (message == g_keyEventMessage || message == kBareRecordMessage || message == kBareRelayMessage) {
    const double now = NowMicroseconds();
    if (message == kBareRecordMessage && g_receipt.strokeFromBare) {
      // A consumer record whose usage is not 0 is a press: the bare receiver's one action.
      const auto* record = reinterpret_cast<const std::uint8_t*>(wParam);
      if ((record[9] | record[10]) != 0) TapF1();
    }
    g_receipt.arrivedAt = now;
    g_receipt.code = static_cast<std::uint32_t>(wParam);
    g_receipt.state = static_cast<std::uint32_t>(lParam);
    g_receipt.arrived.store(true);
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  if (code == HC_ACTION && key->vkCode == VK_F1 && (key->flags & LLKHF_INJECTED) != 0 && (key->flags & LLKHF_UP) == 0) {
    g_receipt.strokeAt.store(NowMicroseconds());
    ::SetEvent(g_receipt.strokeSeen);
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Injects one batch on request, on a thread of its own, once the reader's status request pends.
class Injector {
 public:
  Injector() : m_go(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    m_thread = std::thread([this] { Run(); });
  }
  ~Injector() {
    m_quit.store(true);
    ::SetEvent(m_go);
    m_thread.join();
    ::CloseHandle(m_go);
  }
  // Injects the batch once `delayMs` have passed and the reader's status request pends.
  void Inject(const tessel::sim::Batch& batch, DWORD delayMs = 0) {
    m_batch = batch;
    m_delayMs = delayMs;
    ::SetEvent(m_go);
  }
  double StartedAt() const { return m_startedAt.load(); }
  bool Failed() const { return m_failed.load(); }

 private:
  void Run() {
    auto driver = tessel::sim::SimDriver::Open();
    if (!driver) m_failed.store(true);
    while (::WaitForSingleObject(m_go, INFINITE) == WAIT_OBJECT_0 && !m_quit.load()) {
      if (!driver) continue;
      if (m_delayMs != 0) ::Sleep(m_delayMs);
      for (int i = 0; i < 5000; ++i) {
        const auto counters = driver->GetCounters();
        if (counters && counters->pendingRequests >= 1) break;
        ::Sleep(0);
      }
      m_startedAt.store(NowMicroseconds());
      if (!driver->QueueBatch(m_batch)) m_failed.store(true);
    }
  }

  HANDLE m_go;
  tessel::sim::Batch m_batch{};
  DWORD m_delayMs = 0;
  std::atomic<double> m_startedAt{0};
  std::atomic<bool> m_failed{false};
  std::atomic<bool> m_quit{false};
  std::thread m_thread;
};

tessel::sim::Batch KeyboardRecord(int key /* 0: none */) {
  tessel::sim::KeyboardReport report{};
  if (key != 0) report[2] = static_cast<std::uint8_t>(0x39 + key);
  return tessel::sim::KeyboardBatch(report);
}

class Bench {
 public:
  bool Setup() {
    m_driver = tessel::bench::WaitForSimDriver();
    if (!m_driver || !m_driver->ClearAll() || !m_driver->SetPresent(false, true)) {
      std::fprintf(stderr, "the simulated driver is not running\n");
      return false;
    }
    if (!LoadPrivateCopy()) {
      std::fprintf(stderr, "Huxel64.dll did not load\n");
      return false;
    }
    WNDCLASSW host{};
    host.lpfnWndProc = &HostProc;
    host.hInstance = ::GetModuleHandleW(nullptr);
    host.lpszClassName = L"LatencyBenchHost";
    ::RegisterClassW(&host);
    m_window =
        ::CreateWindowExW(0, host.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, host.hInstance, nullptr);
    g_receipt.strokeSeen = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hookThread = std::thread([this, ready] {
      m_hookThreadId = ::GetCurrentThreadId();
      const HHOOK hook = ::SetWindowsHookExW(WH_KEYBOARD_LL, &KeyboardHook, ::GetModuleHandleW(nullptr), 0);
      MSG message;
      ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
      ::SetEvent(ready);
      while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
      if (hook != nullptr) ::UnhookWindowsHookEx(hook);
    });
    ::WaitForSingleObject(ready, 10000);
    ::CloseHandle(ready);
    return m_window != nullptr;
  }

  ~Bench() {
    if (m_hookThread.joinable()) {
      ::PostThreadMessageW(m_hookThreadId, WM_QUIT, 0, 0);
      m_hookThread.join();
    }
  }

  // Rows in the monitor's log when each block of a level began and ended, and how long the fills took.
  struct MonitorLoad {
    bool noted = false;
    int fewestRows = 0, mostRows = 0;
    std::vector<double> fillSeconds;
  };
  const std::map<int, MonitorLoad>& monitorLoads() const { return m_monitorLoads; }

  // Samples in microseconds for each pipeline, in alternating blocks; false on a lost or wrong sample.
  bool Run(Kind kind, std::span<const Pipeline> pipelines, int perPipeline, int block,
           std::vector<std::vector<double>>& samples, DWORD spreadMs = 0) {
    m_spreadMs = spreadMs;
    Injector injector;
    samples.assign(pipelines.size(), {});
    for (bool more = true; more;) {
      more = false;
      for (std::size_t p = 0; p < pipelines.size(); ++p) {
        auto& taken = samples[p];
        if (static_cast<int>(taken.size()) >= perPipeline) continue;
        more = true;
        if (!Switch(pipelines[p], kind)) return false;
        for (int i = 0; i < kWarmupPerBlock + block && static_cast<int>(taken.size()) < perPipeline; ++i) {
          double micros = 0;
          if (!Sample(injector, pipelines[p], kind, i, micros)) return false;
          if (i >= kWarmupPerBlock) taken.push_back(micros);
        }
        if (pipelines[p].monitorRows != 0) NoteRows(pipelines[p].monitorRows, RowCount());
        Leave(pipelines[p]);
      }
    }
    return true;
  }

 private:
  bool Switch(const Pipeline& pipeline, Kind kind) {
    g_receipt.strokeFromBare = !pipeline.huxel && kind == Kind::Strokes;
    g_receipt.relay = pipeline.relay;
    if (!pipeline.huxel) {
      m_bare = std::make_unique<BarePipeline>(pipeline.extras);
      g_receipt.bare = m_bare.get();
      if (!m_bare->Start(m_window, kBareRecordMessage)) return false;
    } else {
      // Read at the capture window's creation, in the parent call.
      ::WritePrivateProfileStringW(L"Setup", L"TPMX", pipeline.monitorRows != 0 ? L"1" : L"0", m_iniPath.c_str());
      m_huxel.Init();
      m_huxel.SetParentHWND(m_window);
      m_huxel.SetFunctionKeyMode(huxel::MODE_SPECIAL);
    }
    // The reader's first status request pends: the pipeline is ready.
    if (!PumpUntil([this] { return m_driver->GetCounters().value().pendingRequests == 1; }, kEventTimeout)) {
      return false;
    }
    return pipeline.monitorRows == 0 || FillMonitor(pipeline.monitorRows);
  }

  bool LoadPrivateCopy() {
    std::wstring temp(MAX_PATH, L'\0');
    temp.resize(::GetTempPathW(MAX_PATH, temp.data()));
    // Left behind: every Wine session runs in a prefix copied for it.
    const std::wstring folder = temp + L"latency_bench_" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\Huxel64.dll";
    m_iniPath = folder + L"\\Huxel.ini";
    return tessel::testing::CopyInto(tessel::testing::BinFolder() + L"Huxel64.dll", copy) && m_huxel.Load(copy.c_str());
  }

  static HWND MonitorLog() {
    const HWND monitor = tessel::testing::FindProcessWindow(::GetCurrentProcessId(), nullptr, L"Huxel Monitor");
    return monitor != nullptr ? ::GetDlgItem(monitor, IDC_MONITOR_LOG) : nullptr;
  }
  static int RowCount() {
    const HWND log = MonitorLog();
    return log != nullptr ? static_cast<int>(::SendMessageW(log, LVM_GETITEMCOUNT, 0, 0)) : -1;
  }
  void NoteRows(int level, int rows) {
    MonitorLoad& load = m_monitorLoads[level];
    const bool first = !load.noted;
    load.noted = true;
    load.fewestRows = first ? rows : std::min(load.fewestRows, rows);
    load.mostRows = first ? rows : std::max(load.mostRows, rows);
  }

  // Hot key 3 pressed and released through the driver until the shown log holds `level` rows (a raw
  // row and a post row per record), then the queue drained and the last rows shown.
  bool FillMonitor(int level) {
    if (::IsWindowVisible(::GetParent(MonitorLog())) == FALSE) {
      std::fprintf(stderr, "the monitor is not shown (Huxel.ini %ls)\n", m_iniPath.c_str());
      return false;
    }
    const double start = NowMicroseconds();
    // Whole presses and releases, so that nothing is held when the samples start.
    int records = (std::max(level - RowCount(), 0) + 1) / 2;
    records += records % 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int queued = 0;
    while (queued < records && std::chrono::steady_clock::now() < deadline) {
      // The driver holds 64 batches: top up to half of that, and let the reader drain the rest.
      if (m_driver->GetCounters().value().queuedBatches < 32 &&
          m_driver->QueueBatch(KeyboardRecord(queued % 2 == 0 ? 3 : 0))) {
        ++queued;
      } else {
        PumpFor(std::chrono::milliseconds(10));
      }
    }
    const bool filled = queued == records;
    const bool drained = PumpUntil(
        [this, level] {
          const auto counters = m_driver->GetCounters().value();
          return counters.queuedBatches == 0 && counters.pendingRequests == 1 && RowCount() >= level;
        },
        std::chrono::minutes(1));
    PumpFor(std::chrono::milliseconds(500));  // longer than the log waits before it shows queued rows
    if (!filled || !drained) {
      std::fprintf(stderr, "the monitor's log did not fill: %d rows\n", RowCount());
      return false;
    }
    m_monitorLoads[level].fillSeconds.push_back((NowMicroseconds() - start) / 1e6);
    NoteRows(level, RowCount());
    return true;
  }

  void Leave(const Pipeline& pipeline) {
    if (!pipeline.huxel) {
      g_receipt.bare = nullptr;
      m_bare.reset();
    } else {
      m_huxel.Close();
    }
    PumpUntil([this] { return m_driver->GetCounters().value().pendingRequests == 0; }, kEventTimeout);
  }

  bool Sample(Injector& injector, const Pipeline& pipeline, Kind kind, int index, double& micros) {
    if (kind == Kind::Events) {
      const int key = index % 6 + 1;  // hot keys 1-6: reported, nothing stroked
      // The same sequence of moments for every pipeline.
      const DWORD delay = m_spreadMs != 0 ? static_cast<DWORD>(m_moments() % m_spreadMs) : 0;
      if (!Deliver(injector, KeyboardRecord(key), delay)) return false;
      micros = g_receipt.arrivedAt - injector.StartedAt();
      if (pipeline.huxel && (g_receipt.code != huxel::HotKeyCode(key) || g_receipt.state != 1)) {
        std::fprintf(stderr, "wrong event %02X/%u for hot key %d\n", g_receipt.code, g_receipt.state, key);
        return false;
      }
      return Deliver(injector, KeyboardRecord(0));  // the release, not timed
    }
    ::ResetEvent(g_receipt.strokeSeen);
    g_receipt.strokeAt.store(0);
    if (!Deliver(injector, tessel::sim::ConsumerBatch(0x0223))) return false;  // top-row key 1: F1 stroke
    if (!PumpUntil([] { return g_receipt.strokeAt.load() != 0; }, kEventTimeout, g_receipt.strokeSeen)) {
      std::fprintf(stderr, "no stroke seen by the hook\n");
      return false;
    }
    micros = g_receipt.strokeAt.load() - injector.StartedAt();
    return Deliver(injector, tessel::sim::ConsumerBatch(0));
  }

  // Injects one record and waits until it (bare) or its key event (Huxel) reached the window.
  bool Deliver(Injector& injector, const tessel::sim::Batch& batch, DWORD delayMs = 0) {
    g_receipt.arrived.store(false);
    injector.Inject(batch, delayMs);
    if (!PumpUntil([] { return g_receipt.arrived.load(); }, kEventTimeout + std::chrono::milliseconds(delayMs)) ||
        injector.Failed()) {
      std::fprintf(stderr, "a record was not delivered\n");
      return false;
    }
    return true;
  }

  std::optional<tessel::sim::SimDriver> m_driver;
  tessel::sim::HuxelExports m_huxel;
  std::unique_ptr<BarePipeline> m_bare;
  std::wstring m_iniPath;
  DWORD m_spreadMs = 0;
  std::minstd_rand m_moments{1};
  std::map<int, MonitorLoad> m_monitorLoads;
  HWND m_window = nullptr;
  std::thread m_hookThread;
  DWORD m_hookThreadId = 0;
};

int Option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

// Each pipeline's distribution, and its median and p99 against the bare pipeline's (the first).
void Report(const char* name, std::span<const Pipeline> pipelines, const std::vector<std::vector<double>>& samples) {
  Figure figure(name);
  const auto bare = Summarize(samples.front());
  for (std::size_t p = 0; p < pipelines.size(); ++p) {
    const auto d = Summarize(samples[p]);
    const std::string key = pipelines[p].name;
    figure.Add(key + "_us", d);
    if (p != 0) figure.Add(key + "_ratio_median", d.median / bare.median).Add(key + "_ratio_p99", d.p99 / bare.p99);
    std::fprintf(stderr, "%s %-28s median %6.0f us  p99 %6.0f us  (x%.2f, x%.2f)\n", name, pipelines[p].name, d.median,
                 d.p99, d.median / bare.median, d.p99 / bare.p99);
  }
  figure.Print();
}

}  // namespace

int main(int argc, char** argv) {
  const int events = Option(argc, argv, "--events", 2000);
  const int strokes = Option(argc, argv, "--strokes", 2000);
  const int monitor = Option(argc, argv, "--monitor", 600);
  const int block = Option(argc, argv, "--block", 10);
  tessel::bench::MakeOwnWindowsUnmanaged();
  Bench bench;
  if (!bench.Setup()) return 1;
  std::vector<std::vector<double>> samples;
  if (events > 0) {
    if (!bench.Run(Kind::Events, kEventDecomposition, events, block, samples)) return 1;
    Report("latency.event", kEventDecomposition, samples);
  }
  if (strokes > 0) {
    if (!bench.Run(Kind::Strokes, kStrokePipelines, strokes, block, samples)) return 1;
    Report("latency.stroke", kStrokePipelines, samples);
  }
  if (monitor > 0) {
    if (!bench.Run(Kind::Events, kMonitorPipelines, monitor, std::max(monitor / kMonitorRounds, 1), samples,
                   kMonitorSpreadMs)) {
      return 1;
    }
    Report("latency.monitor", kMonitorPipelines, samples);
    Figure log("latency.monitor_log");
    for (const auto& [level, load] : bench.monitorLoads()) {
      const auto fill = tessel::bench::Summarize(load.fillSeconds);
      const std::string key = "rows" + std::to_string(level);
      log.Add(key + "_fewest", static_cast<long long>(load.fewestRows))
          .Add(key + "_most", static_cast<long long>(load.mostRows))
          .Add(key + "_fills", fill.count)
          .Add(key + "_fill_s_median", fill.median, 1);
      std::fprintf(stderr, "monitor log at %d: %d to %d rows; filled %zu times, median %.1f s\n", level,
                   load.fewestRows, load.mostRows, fill.count, fill.median);
    }
    log.Print();
  }
  return 0;
}
