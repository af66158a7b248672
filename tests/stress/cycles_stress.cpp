/*
 * Repeats two life cycles many times and compares the resource counts of the process after some
 * warm-up cycles with those after the last one. RunAttachCycles works on the library inside this
 * process, where ParentProc counts the key events that arrive; RunConsoleCycles starts Tessel.exe
 * and steers it from outside with session messages. Both ask the simulated driver's counters
 * whether a read is pending and whether handles were closed. CountsFlat judges the resource
 * counts, and each run adds its own checks that the cycles really worked.
 */
#include "tests/stress/cycles_stress.h"

#include <windows.h>
// after windows.h, which it needs
#include <wtsapi32.h>

#include <cstdio>
#include <optional>
#include <string>

#include "contract/huxel_contract.h"
#include "sim/bench/figures.h"
#include "sim/bench/wait_for_driver.h"
#include "sim/common/notebook_logs.h"
#include "sim/common/win_process.h"
#include "sim/driver/sim_driver_client.h"
#include "tests/stress/process_counters.h"
#include "tests/stress/stress_host.h"

namespace tessel::stress {
namespace {

using namespace std::chrono_literals;

constexpr int kWarmupCycles = 5;  // first-use allocations of the system are not ours
// The system gives the same number to everyone who registers this name. It is known only at run
// time, so it cannot be a case label.
const UINT g_keyEventMessage = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);
// Only ever grows; a check compares it with a value taken just before.
int g_events = 0;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == g_keyEventMessage) {
    ++g_events;
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

bool Flat(const std::optional<std::size_t>& before, const std::optional<std::size_t>& after) {
  return !before || !after || *before == *after;  // a counter the system does not answer cannot fail
}

// Handles and threads must have been answered both times, so a failed query cannot pass as flat.
// GDI and USER objects may go unanswered. Private bytes are printed by Describe but not judged
// here.
bool CountsFlat(const ProcessCounts& before, const ProcessCounts& after) {
  return before.handles && after.handles && Flat(before.handles, after.handles) && before.threads && after.threads &&
         Flat(before.threads, after.threads) && Flat(before.gdiObjects, after.gdiObjects) &&
         Flat(before.userObjects, after.userObjects) && before.windows == after.windows;
}

void Describe(const char* what, int cycles, const ProcessCounts& before, const ProcessCounts& after, bool passed) {
  std::fprintf(stderr, "%s, %d cycles: %s, %s, %s, %s, windows %zu -> %zu, %s\n%s\n", what, cycles,
               Compare("handles", before.handles, after.handles).c_str(),
               Compare("threads", before.threads, after.threads).c_str(),
               Compare("GDI objects", before.gdiObjects, after.gdiObjects).c_str(),
               Compare("USER objects", before.userObjects, after.userObjects).c_str(), before.windows, after.windows,
               Compare("private bytes", before.privateBytes, after.privateBytes).c_str(), passed ? "PASSED" : "FAILED");
}

}  // namespace

int RunAttachCycles(int cycles) {
  StressHost host;
  if (!host.Start(L"CyclesParent", &ParentProc)) return 1;
  auto& driver = host.driver;
  auto& huxel = host.huxel;
  const HWND parent = host.parent;
  // Pumps no messages, so Close follows directly on the attach.
  const auto cycle = [&] {
    huxel.Init();
    huxel.SetParentHWND(parent);
    huxel.Close();
  };
  for (int i = 0; i < kWarmupCycles; ++i) cycle();
  // Lets messages left over from the last close be served before counting. The same pause comes
  // before the second count, so both are taken under like conditions.
  PumpFor(std::chrono::milliseconds(100));
  const ProcessCounts before = CountProcess(::GetCurrentProcessId(), ::GetCurrentProcess());
  // Every 100th cycle a key goes through, so the cycles attach a library that works.
  int working = 0;
  for (int i = 0; i < cycles; ++i) {
    // Cycle 0 is a checked one too, so even a short run sends a key through.
    if (i % 100 != 0) {
      cycle();
      continue;
    }
    huxel.Init();
    huxel.SetParentHWND(parent);
    const int eventsBefore = g_events;
    // The reports are queued once a read is waiting at the driver. A timeout needs no handling
    // here: if the events then do not arrive, the cycle is not counted as working.
    PumpUntil([&] { return driver->GetCounters().value().pendingRequests == 1; }, std::chrono::seconds(10));
    // One report with a key down and an empty one that releases it, which make the two events
    // awaited below.
    driver->QueueKeyboardReport({0, 0, 0x3C});
    driver->QueueKeyboardReport({});
    if (PumpUntil([&] { return g_events == eventsBefore + 2; }, std::chrono::seconds(10))) ++working;
    huxel.Close();
  }
  PumpFor(std::chrono::milliseconds(100));
  const ProcessCounts after = CountProcess(::GetCurrentProcessId(), ::GetCurrentProcess());
  const auto counters = driver->GetCounters().value();
  // Rounds up to match cycles 0, 100, 200 and so on: 250 cycles give 349 / 100 = 3 checked ones.
  const int checked = (cycles + 99) / 100;
  // The driver's totals include the warm-up cycles, so opens are compared with closes and not with
  // the number of cycles.
  const bool passed = CountsFlat(before, after) && working == checked && counters.openHandles[HXS_DEVICE_PLAIN] == 0 &&
                      counters.opens[HXS_DEVICE_PLAIN] == counters.closes[HXS_DEVICE_PLAIN];
  bench::Figure figure("stress.attach");
  figure.Add("cycles", static_cast<std::size_t>(cycles))
      .Add("keys_checked", static_cast<std::size_t>(checked))
      .Add("keys_working", static_cast<std::size_t>(working))
      .Add("driver_opens", static_cast<std::size_t>(counters.opens[HXS_DEVICE_PLAIN]))
      .Add("driver_closes", static_cast<std::size_t>(counters.closes[HXS_DEVICE_PLAIN]));
  AddCounts(figure, before, after);
  figure.Print();
  Describe("library attach and close", cycles, before, after, passed);
  return passed ? 0 : 1;
}

int RunConsoleCycles(int cycles) {
  using testing::Process;
  auto driver = bench::WaitForSimDriver();
  if (!driver || !driver->ClearAll() || !driver->SetPresent(false, true)) {
    std::fprintf(stderr, "the simulated driver is not running\n");
    return 1;
  }
  Process tessel = testing::Start(testing::BinFolder() + L"Tessel.exe");
  // #32770 is the window class of system dialogs; the process id keeps a dialog of another program
  // from matching.
  const HWND dialog =
      testing::WaitForWindow([&] { return testing::FindProcessWindow(tessel.id, L"#32770", L"Tessel"); }, 30s);
  const auto pending = [&] { return driver->GetCounters().value().pendingRequests == 1; };
  // Polls for about 10 s (1000 times 10 ms). It can sleep instead of pumping because the messages
  // at work are those of another process. The last call to done decides, so a state reached during
  // the final sleep still counts.
  const auto wait = [](auto done) {
    for (int i = 0; i < 1000 && !done(); ++i) ::Sleep(10);
    return done();
  };
  if (dialog == nullptr || !wait(pending)) {
    std::fprintf(stderr, "Tessel.exe did not start up\n");
    return 1;
  }
  const HANDLE process = tessel.handle.get();
  // Returns after the dialog has handled the message, so the driver can be looked at straight
  // away. False means that the send failed or that the dialog hung or took longer than 30 s.
  const auto send = [&](WPARAM event) {
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(dialog, WM_WTSSESSION_CHANGE, event, 0, SMTO_ABORTIFHUNG, 30000, &ignored) != 0;
  };
  const auto plainHandles = [&] { return driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN]; };
  int cyclesDone = 0;
  const auto cycle = [&] {
    // The handle must be closed by the time the disconnect returns, so there is no wait here.
    // After a connect the next read may take a moment, and then exactly one handle may be open: a
    // second would be one left from before.
    if (!send(WTS_CONSOLE_DISCONNECT) || plainHandles() != 0) return false;
    if (!send(WTS_CONSOLE_CONNECT) || !wait(pending) || plainHandles() != 1) return false;
    ++cyclesDone;
    return true;
  };
  // A connect that comes while earlier mode work pauses between its blocks (serving sent messages) is
  // queued behind it and written after the connect returns: the count starts and ends with a firmware
  // that has been quiet for a while, not at a fixed moment.
  std::size_t firmwareLine = 0;
  const auto writesUntilQuiet = [&] {
    std::size_t writes = 0;
    // Quiet means 50 polls in a row without a write, about half a second; a single write starts
    // that count again. The limit of 1000 polls, about 10 s, ends the wait even if writes keep
    // coming.
    for (int quiet = 0, waited = 0; quiet < 50 && waited < 1000; ++waited) {
      const std::size_t more = testing::FirmwareWrites(firmwareLine).size();
      writes += more;
      quiet = more == 0 ? quiet + 1 : 0;
      ::Sleep(10);
    }
    return writes;
  };
  for (int i = 0; i < 3; ++i) cycle();
  // The result is dropped on purpose: this uses up the writes of the start and the warm-up, which
  // would otherwise be added to those of the measured cycles.
  writesUntilQuiet();
  const ProcessCounts before = CountProcess(tessel.id, process);
  // The warm-up cycles have counted here as well.
  cyclesDone = 0;
  for (int i = 0; i < cycles; ++i) {
    // Stopping early leaves cyclesDone below cycles, which fails the run.
    if (!cycle()) break;
  }
  // Every connect applies the saved mode again: four firmware blocks each.
  const std::size_t writes = writesUntilQuiet();
  // Taken after the firmware has gone quiet, so no mode work is under way, and before the close,
  // while the process still has something to count.
  const ProcessCounts after = CountProcess(tessel.id, process);
  // Read before WM_CLOSE is posted, since after that an exit is expected and says nothing about
  // the cycles.
  const bool alive = tessel.Running();
  ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  // Keeps a program that does not close within 15 s from outliving the run; this does not affect
  // the verdict.
  if (tessel.Wait(15s) == STILL_ACTIVE) ::TerminateProcess(process, 1);
  // The write count must match exactly: 200 cycles need 800 writes, so both a skipped and a
  // repeated mode change fail.
  const bool passed =
      alive && cyclesDone == cycles && CountsFlat(before, after) && writes == static_cast<std::size_t>(cycles) * 4;
  bench::Figure figure("stress.console");
  figure.Add("cycles", static_cast<std::size_t>(cycles))
      .Add("cycles_done", static_cast<std::size_t>(cyclesDone))
      .Add("firmware_writes", writes);
  AddCounts(figure, before, after);
  figure.Print();
  Describe("Tessel.exe console disconnect and connect", cycles, before, after, passed);
  return passed ? 0 : 1;
}

}  // namespace tessel::stress
