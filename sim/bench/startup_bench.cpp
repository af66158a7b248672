// Start-up under Wine: from CreateProcess to the program's icon present in the tray, Tessel.exe against
// tray_minimal.exe, and against tray_minimal.exe --wmi (which first opens the WMI connection as Tessel
// must before its icon), taking turns in one run. A third program keeps one icon in the tray throughout: once
// its last icon is gone Wine hides the tray window and shows the next icon only ~2 s later.
// For Tessel the time until it is ready is measured too (its saved mode written to the firmware and
// the capture library's status request pending in the driver); that stretch holds the pauses the
// program must make between firmware writes (3 x 10 ms), which are counted apart.
//   startup_bench.exe [--runs N]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sim/bench/figures.h"
#include "sim/bench/qpc_clock.h"
#include "sim/bench/wait_for_driver.h"
#include "sim/common/notebook_logs.h"
#include "sim/common/win_process.h"
#include "sim/driver/sim_driver_client.h"

namespace {

using namespace std::chrono_literals;
using tessel::bench::Figure;
using tessel::bench::NowMicroseconds;
using tessel::bench::Summarize;
using tessel::testing::BinFolder;
using tessel::testing::FindProcessWindow;
using tessel::testing::Process;
using tessel::testing::Start;

// Pauses of Tessel between its start and "ready": one in the mode switch, two in applying the saved mode.
constexpr double kReadyPausesMs = 3 * 10;
constexpr int kStartupWrites = 4;  // blocks written while the saved mode is applied

// Icons in Wine's stand-alone tray window: one child window each.
int IconCount() {
  const HWND tray = ::FindWindowW(L"__winex11_standalone_tray", nullptr);
  if (tray == nullptr) return 0;
  int count = 0;
  ::EnumChildWindows(
      tray,
      [](HWND child, LPARAM counter) -> BOOL {
        wchar_t name[64] = {};
        ::GetClassNameW(child, name, 64);
        if (std::wcscmp(name, L"__winex11_tray_icon") == 0) ++*reinterpret_cast<int*>(counter);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

template <typename Done>
bool PollUntil(Done done, double timeoutMs) {
  const double end = NowMicroseconds() + timeoutMs * 1000;
  while (!done()) {
    if (NowMicroseconds() > end) return false;
    ::Sleep(1);
  }
  return true;
}

struct StartTimes {
  double iconMs = 0;
  double readyMs = 0;
};

class Startup {
 public:
  bool Setup() {
    m_driver = tessel::bench::WaitForSimDriver();
    if (!m_driver) {
      std::fprintf(stderr, "the simulated driver is not running\n");
      return false;
    }
    m_keeper = Start(BinFolder() + L"tray_minimal.exe", L"77");
    if (!PollUntil([] { return IconCount() >= 1; }, 15000)) {
      std::fprintf(stderr, "the keeper's icon did not appear\n");
      return false;
    }
    return true;
  }

  ~Startup() { End(m_keeper, L"TrayMinimal", nullptr); }

  std::optional<StartTimes> Minimal(bool wmi) {
    const int before = IconCount();
    const double start = NowMicroseconds();
    Process process = Start(BinFolder() + L"tray_minimal.exe", wmi ? L"5 --wmi" : L"5");
    if (!PollUntil([&] { return IconCount() > before; }, 30000)) return std::nullopt;
    StartTimes times;
    times.iconMs = (NowMicroseconds() - start) / 1000;
    times.readyMs = times.iconMs;
    End(process, L"TrayMinimal", nullptr);
    if (!PollUntil([&] { return IconCount() == before; }, 15000)) return std::nullopt;
    return times;
  }

  std::optional<StartTimes> Tessel() {
    const int before = IconCount();
    std::size_t firmwareLine = 0;
    tessel::testing::FirmwareWrites(firmwareLine);  // skip what earlier starts wrote
    const double start = NowMicroseconds();
    Process process = Start(BinFolder() + L"Tessel.exe");
    if (!PollUntil([&] { return IconCount() > before; }, 30000)) return std::nullopt;
    StartTimes times;
    times.iconMs = (NowMicroseconds() - start) / 1000;
    int writes = 0;
    const bool ready = PollUntil(
        [&] {
          writes += static_cast<int>(tessel::testing::FirmwareWrites(firmwareLine).size());
          return writes >= kStartupWrites && m_driver->GetCounters().value().pendingRequests == 1;
        },
        30000);
    times.readyMs = (NowMicroseconds() - start) / 1000;
    End(process, L"#32770", L"Tessel");
    if (!ready || !PollUntil([&] { return IconCount() == before; }, 15000)) return std::nullopt;
    return times;
  }

 private:
  static void End(Process& process, const wchar_t* windowClass, const wchar_t* title) {
    if (!process.handle || !process.Running()) return;
    if (const HWND window = FindProcessWindow(process.id, windowClass, title)) ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (process.Wait(15s) == STILL_ACTIVE) ::TerminateProcess(process.handle.get(), 1);
  }

  std::optional<tessel::sim::SimDriver> m_driver;
  Process m_keeper;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  Startup startup;
  if (!startup.Setup()) return 1;
  enum Program { kMinimal, kMinimalWmi, kTessel, kPrograms };
  const char* const names[kPrograms] = {"tray_minimal", "tray_minimal --wmi", "Tessel"};
  std::vector<double> icon[kPrograms], tesselReady;
  for (int run = 0; run < runs; ++run) {
    // Turns rotate, so that no program always follows the same one's exit.
    for (int turn = 0; turn < kPrograms; ++turn) {
      const int program = (run + turn) % kPrograms;
      const auto times = program == kTessel ? startup.Tessel() : startup.Minimal(program == kMinimalWmi);
      if (!times) {
        std::fprintf(stderr, "%s did not start up\n", names[program]);
        return 1;
      }
      icon[program].push_back(times->iconMs);
      if (program == kTessel) tesselReady.push_back(times->readyMs - kReadyPausesMs);
      std::fprintf(stderr, "run %d: %-18s icon after %5.0f ms, ready after %5.0f ms\n", run, names[program],
                   times->iconMs, times->readyMs);
    }
  }
  const auto minimal = Summarize(icon[kMinimal]);
  const auto minimalWmi = Summarize(icon[kMinimalWmi]);
  const auto tessel = Summarize(icon[kTessel]);
  const auto ready = Summarize(tesselReady);
  Figure("startup")
      .Add("minimal_icon_ms", minimal)
      .Add("minimal_wmi_icon_ms", minimalWmi)
      .Add("tessel_icon_ms", tessel)
      .Add("tessel_ready_less_pauses_ms", ready)
      .Add("pauses_ms", kReadyPausesMs, 0)
      .Add("ratio_icon_median", tessel.median / minimal.median)
      .Add("ratio_icon_median_vs_wmi", tessel.median / minimalWmi.median)
      .Add("ratio_wmi_median", minimalWmi.median / minimal.median)
      .Add("ratio_ready_median", ready.median / minimal.median)
      .Print();
  return 0;
}
