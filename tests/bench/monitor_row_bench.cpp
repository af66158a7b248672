// Cost of monitor log rows under Wine, with 100 and with 5,000 rows already in a shown log:
//  - on the key path: one row as the engine adds it (queued for the idle thread);
//  - shown alone: one row, then put into the list and painted, as when rows come one at a time;
//  - shown in a batch: 32 rows put into the list and painted together, per row;
//  - row by row: a row put straight into the list with its texts, scrolled into view and column 1
//    re-sized by the list over all rows, then painted: the monitor built to the letter, for comparison.
// Medians of repeated samples, in microseconds.
//   scripts/wine-session -- tests/win/run_unmanaged.sh build/windows/bin/monitor_row_bench.exe
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/win/monitor_dialog.h"
#include "monitor_ids.h"
#include "sim/common/message_pump.h"

namespace {

class IdleHost final : public huxel::MonitorHost {
 public:
  std::uint8_t QueryFeatureReport() override { return 0; }
  void SetDeviceMask(bool /*mask*/) override {}
};

double NowMicroseconds() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1e6 / frequency;
}

// Median time of `work` over `samples` runs, divided by the rows each run adds.
double Median(std::size_t samples, std::size_t rowsPerRun, const std::function<void()>& work) {
  std::vector<double> times;
  for (std::size_t i = 0; i < samples; ++i) {
    const double start = NowMicroseconds();
    work();
    times.push_back((NowMicroseconds() - start) / static_cast<double>(rowsPerRun));
  }
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(samples / 2), times.end());
  return times[samples / 2];
}

// A key press and its release as the engine logs them: a raw row and a post row each.
constexpr std::array<std::uint8_t, 8> kPressF3{0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 8> kReleased{};
std::size_t g_rows = 0;
void AddRow(huxel::xMonitor& monitor) {
  switch (g_rows++ % 4) {
    case 0:
      monitor.AddRawKeyRow(kPressF3, 0);
      break;
    case 1:
      monitor.AddPostRow(0x3C, 1);
      break;
    case 2:
      monitor.AddRawKeyRow(kReleased, 0);
      break;
    default:
      monitor.AddPostRow(0x3C, 0);
      break;
  }
}

// The same row written into the list the plain way, one message after another.
void AddRowToTheLetter(HWND list) {
  const std::wstring index = std::to_wstring(g_rows++);
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<wchar_t*>(index.c_str());
  const auto at = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  const wchar_t* texts[] = {L"PostMsgToUI", L"3C", L"01"};
  for (int i = 0; i < 3; ++i) {
    LVITEMW cell{};
    cell.iSubItem = i + 1;
    cell.pszText = const_cast<wchar_t*>(texts[i]);
    ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&cell));
  }
  ::SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(at), TRUE);
  ::SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
}

}  // namespace

int main() {
  IdleHost host;
  huxel::DeviceTable devices;
  auto monitor = huxel::CreateMonitor(::GetModuleHandleW(nullptr), host, devices, [] { return std::nullopt; });
  if (!monitor) {
    std::printf("the monitor could not be created\n");
    return 1;
  }
  huxel::xMonitor& m = *monitor;
  const HWND list = ::GetDlgItem(m.hwnd(), IDC_MONITOR_LOG);
  m.SetKeyboardParent(0x10);
  tessel::testing::PumpMessages();
  std::printf("%-10s %14s %14s %14s %14s\n", "rows", "key path", "shown alone", "shown by 32", "row by row");
  // The same figures on one line for the script that writes docs/PERFORMANCE.md.
  std::string figure = "figure\tmonitor.rows";
  for (const std::size_t level : {std::size_t{100}, std::size_t{5000}}) {
    while (g_rows < level) AddRow(m);
    m.FlushRows();
    ::UpdateWindow(list);
    tessel::testing::PumpMessages();
    const double keyPath = Median(201, 1, [&m] { AddRow(m); });
    m.FlushRows();
    ::UpdateWindow(list);
    tessel::testing::PumpMessages();
    const double alone = Median(21, 1, [&m, list] {
      AddRow(m);
      m.FlushRows();
      ::UpdateWindow(list);
    });
    const double batch = Median(21, 32, [&m, list] {
      for (int i = 0; i < 32; ++i) AddRow(m);
      m.FlushRows();
      ::UpdateWindow(list);
    });
    const double letter = Median(21, 1, [list] {
      AddRowToTheLetter(list);
      ::UpdateWindow(list);
    });
    std::printf("%-10zu %11.1f us %11.1f us %11.1f us %11.1f us\n", level, keyPath, alone, batch, letter);
    for (const auto& [name, value] : {std::pair{"key_path", keyPath}, std::pair{"alone", alone},
                                      std::pair{"batch", batch}, std::pair{"letter", letter}}) {
      figure += "\t" + std::string(name) + "_" + std::to_string(level) + "_us=" + std::to_string(value);
    }
    std::fflush(stdout);
    tessel::testing::PumpMessages();
  }
  std::printf("%s\n", figure.c_str());
  return 0;
}
