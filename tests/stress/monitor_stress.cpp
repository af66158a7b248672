#include "tests/stress/monitor_stress.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "contract/huxel_contract.h"
#include "monitor/log_model.h"
#include "resources/monitor_ids.h"
#include "sim/bench/figures.h"
#include "sim/common/win_process.h"
#include "tests/stress/process_counters.h"
#include "tests/stress/record_stream.h"
#include "tests/stress/stress_host.h"

namespace tessel::stress {
namespace {

constexpr UINT kCaptureRecordMessage = WM_APP + 0xCA;
constexpr std::size_t kSamples = 32;
constexpr DWORD kNoProgressLimitMs = 60000;
// The list holds at most this many rows: once a flush would pass kept + trim rows, the oldest go and
// kLogKeptRows stay.
constexpr std::size_t kListBound = huxel::kLogKeptRows + huxel::kLogTrimRows - 1;
// Private memory of the full list's first half against its last quarter: heap noise stays below this;
// a leak of one byte per row passes it within the million rows of the full run.
constexpr double kFlatKb = 512;

const UINT g_keyEventMessage = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);

struct Sample {
  std::uint64_t rowsLogged = 0;
  std::size_t privateKb = 0;
  std::size_t workingSetKb = 0;
  std::size_t listRows = 0;
};

// Touched on the UI thread only, except the progress counter.
struct State {
  HWND list = nullptr;
  std::uint64_t rowsBefore = 0;  // rows the monitor had logged before the first record
  std::uint64_t records = 0;
  std::uint64_t sampleEvery = 1;
  std::uint64_t events = 0;
  std::size_t listMost = 0;
  std::vector<Sample> samples;
  std::atomic<std::uint64_t> progress{0};
};
State g_state;
WNDPROC g_captureProc = nullptr;

std::size_t ListRows(HWND list) { return static_cast<std::size_t>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// Column 0 of the list's last row, the row's index; none for an empty list or a text that is no number.
std::optional<std::uint64_t> LastIndex(HWND list) {
  const std::size_t rows = ListRows(list);
  if (rows == 0) return std::nullopt;
  wchar_t text[32] = {};
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = text;
  item.cchTextMax = static_cast<int>(std::size(text));
  ::SendMessageW(list, LVM_GETITEMTEXTW, rows - 1, reinterpret_cast<LPARAM>(&item));
  wchar_t* end = nullptr;
  const unsigned long long index = std::wcstoull(text, &end, 10);
  if (end == text || *end != L'\0') return std::nullopt;
  return index;
}

Sample TakeSample(std::uint64_t rowsLogged) {
  Sample sample;
  sample.rowsLogged = rowsLogged;
  sample.privateKb = CountPrivateBytes(::GetCurrentProcess()).value_or(0) / 1024;
  sample.workingSetKb = CountWorkingSet(::GetCurrentProcess()).value_or(0) / 1024;
  sample.listRows = ListRows(g_state.list);
  g_state.listMost = std::max(g_state.listMost, sample.listRows);
  return sample;
}

// Behind the capture window's procedure: once the library has handled a record, the monitor has both
// of its rows (they are sent to the monitor's thread and queued there before the call returns).
LRESULT CALLBACK RecordCounter(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = ::CallWindowProcW(g_captureProc, hwnd, message, wParam, lParam);
  if (message == kCaptureRecordMessage) {
    auto& s = g_state;
    const std::uint64_t handled = s.progress.fetch_add(1) + 1;
    if (handled % s.sampleEvery == 0) s.samples.push_back(TakeSample(s.rowsBefore + 2 * handled));
  }
  return result;
}

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == g_keyEventMessage) {
    ++g_state.events;
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Records at the driver's full speed, from a thread of its own: the driver's queue is bounded, so the
// feeder waits for room.
void Feed(std::uint32_t records, std::atomic<bool>& failed) {
  auto driver = sim::SimDriver::Open();
  if (!driver) {
    failed.store(true);
    return;
  }
  BatchBytes batch{};
  std::uint64_t batches = 0;
  for (std::uint32_t sequence = 0; sequence < records;) {
    const std::uint32_t count = std::min<std::uint32_t>(BatchRecordCount(batches), records - sequence);
    FillBatch(batch, sequence, count);
    while (!driver->QueueBatch(batch)) ::Sleep(1);
    ++batches;
    sequence += count;
  }
}

// A copy of the library in a folder of its own, with a Huxel.ini that shows the monitor.
std::wstring PrivateCopy() {
  std::wstring temp(MAX_PATH, L'\0');
  temp.resize(::GetTempPathW(MAX_PATH, temp.data()));
  // Left behind: every Wine session runs in a prefix copied for it.
  const std::wstring folder = temp + L"monitor_stress_" + std::to_wstring(::GetCurrentProcessId());
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring copy = folder + L"\\Huxel64.dll";
  if (!testing::CopyInto(testing::BinFolder() + L"Huxel64.dll", copy) ||
      !::WritePrivateProfileStringW(L"Setup", L"TPMX", L"1", (folder + L"\\Huxel.ini").c_str())) {
    return L"";
  }
  return copy;
}

double MedianKb(const std::vector<Sample>& samples, std::size_t from, std::size_t to, std::size_t Sample::*field) {
  std::vector<std::size_t> part;
  for (std::size_t i = from; i < to; ++i) part.push_back(samples[i].*field);
  if (part.empty()) return 0;
  std::nth_element(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2), part.end());
  return static_cast<double>(part[part.size() / 2]);
}

template <typename Value>
std::string Column(const std::vector<Sample>& samples, Value Sample::*field) {
  std::string text;
  for (const Sample& sample : samples) text += (text.empty() ? "" : ",") + std::to_string(sample.*field);
  return text;
}

}  // namespace

int RunMonitorRowsStress(const MonitorRowsOptions& options) {
  auto& s = g_state;
  // Whole presses and releases, so that no key is held at the end.
  s.records = (options.rows / 2 + 1) / 2 * 2;
  s.sampleEvery = std::max<std::uint64_t>(s.records / kSamples, 1);
  const std::wstring library = PrivateCopy();
  StressHost host;
  if (library.empty() || !host.Start(L"MonitorStressParent", &ParentProc, library.c_str())) return 1;
  auto& driver = host.driver;
  auto& huxel = host.huxel;
  huxel.Init();
  huxel.SetParentHWND(host.parent);
  huxel.SetFunctionKeyMode(huxel::MODE_STANDARD);  // every record one key event: one post row
  const HWND captureWindow = CaptureWindowOfThisProcess();
  HWND monitor = nullptr;
  PumpUntil(
      [&] {
        monitor = testing::FindProcessWindow(::GetCurrentProcessId(), nullptr, L"Huxel Monitor");
        return monitor != nullptr && ::IsWindowVisible(monitor) != FALSE;
      },
      std::chrono::seconds(10));
  s.list = monitor != nullptr ? ::GetDlgItem(monitor, IDC_MONITOR_LOG) : nullptr;
  if (captureWindow == nullptr || s.list == nullptr || ::IsWindowVisible(monitor) == FALSE ||
      !PumpUntil([&] { return driver->GetCounters().value().pendingRequests == 1; }, std::chrono::seconds(10))) {
    std::fprintf(stderr, "the library did not attach with its monitor shown\n");
    return 1;
  }
  // The rows of the attach (mode, device) are shown once the log's flush has come.
  PumpFor(std::chrono::milliseconds(1000));
  const auto indexBefore = LastIndex(s.list);
  s.rowsBefore = indexBefore ? *indexBefore + 1 : 0;
  s.samples.push_back(TakeSample(s.rowsBefore));
  g_captureProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(captureWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordCounter)));
  const ProcessCounts countsBefore = CountProcess(::GetCurrentProcessId(), ::GetCurrentProcess());

  std::atomic<bool> feedFailed{false};
  const DWORD started = ::GetTickCount();
  std::thread feeder([&] { Feed(static_cast<std::uint32_t>(s.records), feedFailed); });
  std::uint64_t lastProgress = 0;
  DWORD lastProgressAt = ::GetTickCount();
  bool stuck = false;
  while (!feedFailed.load() && (s.progress.load() < s.records || s.events < s.records)) {
    PumpFor(std::chrono::milliseconds(200));
    const std::uint64_t progress = s.progress.load() + s.events;
    if (progress != lastProgress) {
      lastProgress = progress;
      lastProgressAt = ::GetTickCount();
    } else if (::GetTickCount() - lastProgressAt > kNoProgressLimitMs) {
      stuck = true;
      break;
    }
  }
  feeder.join();
  const std::uint64_t rowsLogged = s.rowsBefore + 2 * s.progress.load();
  // The last rows are shown at the log's next flush.
  PumpUntil([&] { return LastIndex(s.list) == rowsLogged - 1; }, std::chrono::seconds(30));
  const double seconds = (::GetTickCount() - started) / 1000.0;
  const auto indexAfter = LastIndex(s.list);
  s.samples.push_back(TakeSample(rowsLogged));
  const std::size_t listRowsAfter = s.samples.back().listRows;
  const ProcessCounts countsAfter = CountProcess(::GetCurrentProcessId(), ::GetCurrentProcess());
  huxel.Close();

  // Memory once the list holds its kept rows: the median of the first half of those samples against
  // that of their last quarter. Before that the list itself grows, as it should.
  std::size_t full = 0;
  while (full < s.samples.size() && s.samples[full].listRows < huxel::kLogKeptRows) ++full;
  const std::size_t steady = s.samples.size() - full;
  const double privateFirstKb = MedianKb(s.samples, full, full + steady / 2, &Sample::privateKb);
  const double privateLastKb = MedianKb(s.samples, full + 3 * steady / 4, s.samples.size(), &Sample::privateKb);
  const double workingFirstKb = MedianKb(s.samples, full, full + steady / 2, &Sample::workingSetKb);
  const double workingLastKb = MedianKb(s.samples, full + 3 * steady / 4, s.samples.size(), &Sample::workingSetKb);
  const bool memoryFlat = steady >= 8 && privateFirstKb > 0 && privateLastKb - privateFirstKb <= kFlatKb;
  const bool bounded =
      s.listMost <= kListBound && listRowsAfter >= std::min<std::uint64_t>(rowsLogged, huxel::kLogKeptRows);
  const bool indexed = indexAfter == rowsLogged - 1;
  const bool allLogged = !stuck && !feedFailed.load() && s.progress.load() == s.records && s.events == s.records;
  const bool threadsFlat = countsBefore.threads == countsAfter.threads;

  bench::Figure figure("stress.monitor");
  figure.Add("rows", static_cast<std::size_t>(options.rows))
      .Add("records", static_cast<std::size_t>(s.records))
      .Add("sample_every", static_cast<std::size_t>(s.sampleEvery))
      .Add("records_handled", static_cast<std::size_t>(s.progress.load()))
      .Add("events", static_cast<std::size_t>(s.events))
      .Add("rows_before", static_cast<std::size_t>(s.rowsBefore))
      .Add("rows_logged", static_cast<std::size_t>(rowsLogged))
      .Add("last_index", indexAfter ? std::to_string(*indexAfter) : std::string("none"))
      .Add("list_rows_after", listRowsAfter)
      .Add("list_rows_most", s.listMost)
      .Add("list_bound", kListBound)
      .Add("kept_rows", huxel::kLogKeptRows)
      .Add("seconds", seconds, 1)
      .Add("rows_per_second", static_cast<double>(rowsLogged - s.rowsBefore) / std::max(seconds, 0.001), 0)
      .Add("steady_samples", steady)
      .Add("private_first_kb", privateFirstKb, 0)
      .Add("private_last_kb", privateLastKb, 0)
      .Add("working_first_kb", workingFirstKb, 0)
      .Add("working_last_kb", workingLastKb, 0)
      .Add("flat_kb", kFlatKb, 0)
      .Add("samples_rows", Column(s.samples, &Sample::rowsLogged))
      .Add("samples_private_kb", Column(s.samples, &Sample::privateKb))
      .Add("samples_working_kb", Column(s.samples, &Sample::workingSetKb))
      .Add("samples_list_rows", Column(s.samples, &Sample::listRows));
  AddCounts(figure, countsBefore, countsAfter);
  figure.Print();
  const bool passed = allLogged && bounded && indexed && memoryFlat && threadsFlat;
  std::fprintf(stderr,
               "monitor rows: %llu logged (%llu records handled of %llu, %llu key events) in %.1f s; list %zu rows at "
               "the end, at most %zu during the run (bound %zu); last index %s; private memory %.0f -> %.0f KB, "
               "working set %.0f -> %.0f KB over %zu samples at the bound; threads %zu -> %zu%s\n%s\n",
               static_cast<unsigned long long>(rowsLogged), static_cast<unsigned long long>(s.progress.load()),
               static_cast<unsigned long long>(s.records), static_cast<unsigned long long>(s.events), seconds,
               listRowsAfter, s.listMost, kListBound, indexAfter ? std::to_string(*indexAfter).c_str() : "none",
               privateFirstKb, privateLastKb, workingFirstKb, workingLastKb, steady, countsBefore.threads.value_or(0),
               countsAfter.threads.value_or(0), stuck ? "; STUCK: no progress for 60 s" : "",
               passed ? "PASSED" : "FAILED");
  return passed ? 0 : 1;
}

}  // namespace tessel::stress
