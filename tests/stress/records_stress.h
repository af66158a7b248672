// The long run of records: the simulated driver fed at full speed from a thread of its own while the
// host's user-interface thread is slowed (a busy wait per record and a stall now and then), the device
// unplugged and plugged in again every few thousand records. Every record and every key event is
// checked where it arrives; memory is sampled as the run goes.
#pragma once

#include <cstdint>

namespace tessel::stress {

struct RecordsOptions {
  std::uint32_t records = 1000000;
  std::uint32_t replugEvery = 4000;   // 0: never
  unsigned slowMicroseconds = 20;     // busy wait of the UI thread per record
  std::uint32_t stallEvery = 100000;  // records between stalls of the UI thread (0: none)
  unsigned stallMilliseconds = 300;
};

// Prints a figure line and a summary; 0 when nothing was lost, repeated, corrupted or out of order,
// every unplug was recovered with the mode sent again, and memory stayed flat.
int RunRecordsStress(const RecordsOptions& options);

}  // namespace tessel::stress
