// The monitor's log under a long stream of keys: Huxel64.dll (a copy of its own, with a Huxel.ini that
// shows the monitor) attached in standard mode, records fed through the simulated driver at full speed,
// each one logged by the shown monitor as a raw row and a post row. The list must keep only the latest
// rows, their indexes must go on counting, and the process's memory must stop growing once the list
// is at its bound; private bytes, working set and the list's rows are sampled as the run goes.
#pragma once

#include <cstdint>

namespace tessel::stress {

struct MonitorRowsOptions {
  std::uint32_t rows = 1000000;  // rows logged by the run's keys (two per record)
};

// Prints a figure line and a summary; 0 when every row was logged, the list stayed within its bound,
// its last row carries the last index, and memory stayed flat once the list was full.
int RunMonitorRowsStress(const MonitorRowsOptions& options);

}  // namespace tessel::stress
