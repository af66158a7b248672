// The stress runs under Wine on the simulated notebook (scripts/stress runs them long, ctest short):
//   stress_host.exe records [N] [--replug-every K] [--slow-us U] [--stall-every M] [--stall-ms S]
//   stress_host.exe attach [CYCLES]
//   stress_host.exe console [CYCLES]
//   stress_host.exe monitor [ROWS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/bench/unmanaged_windows.h"
#include "tests/stress/cycles_stress.h"
#include "tests/stress/monitor_stress.h"
#include "tests/stress/records_stress.h"

namespace {

// Steps through the arguments one at a time rather than in pairs, so a count in argv[2] does not
// shift the search. The bound i + 1 < argc keeps a value behind each name tested: a name given
// last, with no value, leaves the fallback. The first match wins, and text that is no number reads
// as 0.
unsigned long Option(int argc, char** argv, const char* name, unsigned long fallback) {
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::strtoul(argv[i + 1], nullptr, 10);
  }
  return fallback;
}

// The count is optional: with "records --slow-us 5", argv[2] starts with a dash, so the fallback
// stands and Option still finds the pair.
unsigned long Count(int argc, char** argv, unsigned long fallback) {
  return argc > 2 && argv[2][0] != '-' ? std::strtoul(argv[2], nullptr, 10) : fallback;
}

}  // namespace

// Returns the chosen run's own result; 2 means that no known command was given.
int main(int argc, char** argv) {
  tessel::bench::MakeOwnWindowsUnmanaged();
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "records") {
    tessel::stress::RecordsOptions options;
    // The struct's initialisers serve as fallbacks, so the defaults are kept in one place,
    // records_stress.h.
    options.records = static_cast<std::uint32_t>(Count(argc, argv, options.records));
    options.replugEvery = static_cast<std::uint32_t>(Option(argc, argv, "--replug-every", options.replugEvery));
    options.slowMicroseconds = static_cast<unsigned>(Option(argc, argv, "--slow-us", options.slowMicroseconds));
    options.stallEvery = static_cast<std::uint32_t>(Option(argc, argv, "--stall-every", options.stallEvery));
    options.stallMilliseconds = static_cast<unsigned>(Option(argc, argv, "--stall-ms", options.stallMilliseconds));
    return tessel::stress::RunRecordsStress(options);
  }
  if (command == "attach") return tessel::stress::RunAttachCycles(static_cast<int>(Count(argc, argv, 1000)));
  if (command == "console") return tessel::stress::RunConsoleCycles(static_cast<int>(Count(argc, argv, 100)));
  if (command == "monitor") {
    tessel::stress::MonitorRowsOptions options;
    options.rows = static_cast<std::uint32_t>(Count(argc, argv, options.rows));
    return tessel::stress::RunMonitorRowsStress(options);
  }
  std::fprintf(stderr, "usage: stress_host.exe records|attach|console|monitor [COUNT] [options]\n");
  return 2;
}
