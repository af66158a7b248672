// A guided run of Tessel.exe on the simulated notebook: starts it, shows what it did, and ends it.
//   tour.exe [--keep]   --keep leaves Tessel running after the tour.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "sim/common/win_process.h"

namespace {

using namespace std::chrono_literals;
using tessel::testing::BinFolder;
using tessel::testing::FindProcessWindow;
using tessel::testing::Start;
using tessel::testing::WaitForWindow;

constexpr UINT kTrayNotify = WM_APP + 10;

int TrayIconId(HWND tray) {
  for (const int id : {131, 132}) {
    DWORD_PTR answer = 0;
    if (::SendMessageTimeoutW(tray, kTrayNotify, static_cast<WPARAM>(id), WM_MOUSEMOVE, SMTO_ABORTIFHUNG, 5000,
                              &answer) != 0 &&
        answer == 1) {
      return id;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool keep = argc > 1 && std::strcmp(argv[1], "--keep") == 0;
  const std::wstring exe = BinFolder() + L"Tessel.exe";

  std::printf("[tour] starting Tessel.exe\n");
  std::fflush(stdout);
  const auto first = Start(exe);
  if (!first.handle) {
    std::printf("[tour] Tessel.exe could not be started\n");
    return 1;
  }
  HWND tray = WaitForWindow([&] { return FindProcessWindow(first.id, L"TesselTray"); }, 30s);
  HWND dialog = WaitForWindow([&] { return FindProcessWindow(first.id, L"#32770", L"Tessel"); }, 30s);
  if (tray == nullptr || dialog == nullptr) {
    std::printf("[tour] Tessel.exe did not finish its start-up\n");
    return 1;
  }
  const int id = TrayIconId(tray);
  std::printf("[tour] Tessel.exe runs (process %lu); its main window is %s\n", first.id,
              ::IsWindowVisible(dialog) ? "VISIBLE (wrong)" : "hidden");
  std::printf("[tour] tray icon added with menu %d: %s\n", id,
              id == 131 ? "firmware reachable, both modes offered" : "no firmware, standard mode only");

  const auto started = std::chrono::steady_clock::now();
  const auto second = Start(exe);
  const DWORD code = second.Wait(15s);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::printf("[tour] a second start ended at once (exit code %lu after %lld ms); the first keeps running: %s\n", code,
              static_cast<long long>(ms.count()), first.Running() ? "yes" : "no");

  if (keep) {
    std::printf("[tour] Tessel keeps running\n");
    return 0;
  }
  ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  std::printf("[tour] Tessel.exe ended with code %lu\n", first.Wait(15s));
  return 0;
}
