// Timed key sessions as the driver delivers them, for the engine's benchmark: typing, holding a volume
// key, long and short presses of previous/next track. Each step is one record at a time in
// milliseconds from the session's start; the timers the engine sets fire in between, on virtual time.
// Every session ends with no key held and no timer running, so it can be played again and again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/driver_protocol.h"

namespace huxel::bench {

struct TimedRecord {
  std::uint32_t atMs;
  CaptureRecordBytes record;
};

struct RecordedSession {
  std::string name;
  std::vector<TimedRecord> records;
  std::uint32_t lengthMs;  // the next play starts this long after the first
};

// A paragraph typed at about 60 words a minute with rolled-over keys and Shift, hot keys 3 and 5 (F3,
// F5 in the keyboard report) pressed in between, hot key 5 held for its repeat.
RecordedSession TypingSession();
// Volume up held for two seconds, then volume down for one, through the keyboard report (F9, F8)
// with the keyboard's repeated reports every 33 ms, and once more through consumer reports.
RecordedSession VolumeHoldSession();
// Next and previous track held past 450 ms, then pressed short, through both report kinds.
RecordedSession LongPressSession();

}  // namespace huxel::bench
