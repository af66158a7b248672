// A guided run of Tessel.exe on the simulated notebook: starts it, shows what it did, presses a key on
// the simulated keyboard, switches the mode from the tray menu, and ends it.
//   tour.exe [--keep]   --keep leaves Tessel running after the tour.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "sim/common/notebook_logs.h"
#include "sim/common/win_process.h"
#include "sim/driver/sim_driver_client.h"

namespace {

using namespace std::chrono_literals;
using tessel::sim::LogEvent;
using tessel::sim::SimDriver;
using tessel::testing::BinFolder;
using tessel::testing::FindProcessWindow;
using tessel::testing::FirmwareWrites;
using tessel::testing::InstallFakeBrowser;
using tessel::testing::ReadTextFile;
using tessel::testing::Start;
using tessel::testing::TesselTrayIconId;
using tessel::testing::WaitForBrowser;
using tessel::testing::WaitForWindow;

// Runs the tour as one straight script in main, printing each step through Say. Old traces are
// cleared before Tessel.exe starts, so the firmware log and the driver log hold only this run. One
// read position in the firmware log passes through the ShowFirmware calls, so each step reports
// just the writes that came after the step before it. The simulated driver is optional: without it
// the key presses are left out, while the start, the tray menu and the shutdown still run. Exit
// code 1 means that Tessel.exe did not start or that its windows did not appear; the other results
// are printed, not judged.
constexpr wchar_t kModeFile[] = L"C:\\Users\\Public\\TAVRO\\Kor.ini";
// The format goes to printf as it is, so strings must be passed as char pointers. The flush makes
// each line appear before the next wait, even when the output is piped.
void Say(const char* format, auto... arguments) {
  std::printf("[tour] ");
  std::printf(format, arguments...);
  std::printf("\n");
  std::fflush(stdout);
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " | ") + part;
  return out.empty() ? "(none)" : out;
}

// Waits a little for the firmware log to grow, then prints what was written since last time.
void ShowFirmware(const char* what, std::size_t& from) {
  std::vector<std::string> writes;
  // Polls up to 40 times, 50 ms apart, so a step without writes takes about two seconds and prints
  // "(none)".
  for (int i = 0; i < 40 && writes.empty(); ++i) {
    ::Sleep(50);
    writes = FirmwareWrites(from);
  }
  ::Sleep(100);
  // The first write may be the start of a burst; a second read 100 ms later puts the rest on the
  // same line.
  const auto more = FirmwareWrites(from);
  writes.insert(writes.end(), more.begin(), more.end());
  Say("firmware, %s: %s", what, Join(writes).c_str());
}

std::string DriverRequests(SimDriver& driver) {
  std::vector<std::string> names;
  for (const auto& entry : driver.ReadLog()) {
    if (entry.event == LogEvent::Open) names.push_back(std::string("open ") + tessel::sim::DeviceName(entry.device));
    if (entry.event == LogEvent::Close) names.push_back("close");
    if (entry.event == LogEvent::Request) {
      // A request that has not ended when the log is read is marked as waiting.
      names.push_back(tessel::sim::RequestName(entry.code) + (entry.ended ? "" : " (waiting)"));
    }
  }
  return Join(names);
}

}  // namespace

int main(int argc, char** argv) {
  const bool keep = argc > 1 && std::strcmp(argv[1], "--keep") == 0;
  const std::wstring exe = BinFolder() + L"Tessel.exe";
  const bool browser = InstallFakeBrowser();
  auto driver = SimDriver::Open();
  if (driver) driver->ClearAll();
  ::DeleteFileW(tessel::testing::kFirmwareLog);
  std::size_t firmwareLine = 0;

  Say("starting Tessel.exe");
  const auto first = Start(exe);
  if (!first.handle) {
    Say("Tessel.exe could not be started");
    return 1;
  }
  // Both windows are looked up by process id, so windows of another process cannot be taken for
  // this one's.
  HWND tray = WaitForWindow([&] { return FindProcessWindow(first.id, L"TesselTray"); }, 30s);
  HWND dialog = WaitForWindow([&] { return FindProcessWindow(first.id, L"#32770", L"Tessel"); }, 30s);
  if (tray == nullptr || dialog == nullptr) {
    Say("Tessel.exe did not finish its start-up");
    return 1;
  }
  const int id = TesselTrayIconId(tray);
  Say("Tessel.exe runs (process %lu); its main window is %s", first.id,
      ::IsWindowVisible(dialog) ? "VISIBLE (wrong)" : "hidden");
  Say("tray icon added with menu %d: %s", id,
      id == 131 ? "firmware reachable, both modes offered" : "no firmware, standard mode only");
  ShowFirmware("the saved mode applied at start", firmwareLine);
  Say("mode state file: %s", ReadTextFile(kModeFile).c_str());

  const auto started = std::chrono::steady_clock::now();
  const auto second = Start(exe);
  const DWORD code = second.Wait(15s);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  Say("a second start ended at once (exit code %lu after %lld ms); the first keeps running: %s", code,
      static_cast<long long>(ms.count()), first.Running() ? "yes" : "no");

  if (driver) {
    Say("keyboard driver, requests of the capture library so far: %s", DriverRequests(*driver).c_str());
    Say("pressing and releasing top-row key 3 (F3 in the keyboard report)");
    // In a keyboard report byte 0 holds the modifiers, byte 1 is reserved and the keys follow; F1
    // is 0x3A, so F3 is 0x3A + 2 = 0x3C.
    driver->QueueKeyboardReport({0, 0, 0x3C, 0, 0, 0, 0, 0});
    // The report without keys is the release; without it key 3 would still count as held.
    driver->QueueKeyboardReport({});
    ShowFirmware("hot key 3 in special function mode", firmwareLine);
    // This key makes Tessel.exe start a browser, so it is pressed only when the fake one is
    // installed.
    if (browser) {
      Say("pressing top-row key 1: the support page with the model and serial number read from SMBIOS");
      driver->QueueKeyboardReport({0, 0, 0x3A, 0, 0, 0, 0, 0});
      driver->QueueKeyboardReport({});
      const std::string address = WaitForBrowser();
      Say("browser started as: %s", address.empty() ? "(the browser was not started)" : address.c_str());
    }
  } else {
    Say("the simulated keyboard driver is not running: no key presses");
  }

  Say("choosing \"Standard F1-F12 mode\" from the tray menu");
  // Emptied here so that the list printed below starts at the switch.
  if (driver) driver->ClearAll();
  ::PostMessageW(dialog, WM_COMMAND, 32774, 0);
  // The posted command returns at once; this wait gives the dialog time to act before the mode
  // file is read.
  ShowFirmware("the mode switch", firmwareLine);
  Say("mode state file: %s", ReadTextFile(kModeFile).c_str());
  if (driver) {
    Say("keyboard driver, requests since the switch: %s", DriverRequests(*driver).c_str());
    driver->QueueKeyboardReport({0, 0, 0x3C, 0, 0, 0, 0, 0});
    driver->QueueKeyboardReport({});
    ShowFirmware("key 3 again: now a plain F3 for the applications, no hot key", firmwareLine);
  }

  if (keep) {
    Say("Tessel keeps running");
    return 0;
  }
  ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  Say("Tessel.exe ended with code %lu", first.Wait(15s));
  return 0;
}
