// The simulated notebook's logs: one line per thing that happened, stamped with the milliseconds of
// the performance counter, which every process of a Wine session reads alike, so lines of different
// logs (the firmware's, the observer's) and the player's own clock can be set side by side.
#pragma once

#include <string>

namespace tessel::sim {

// Milliseconds of the performance counter.
double MillisecondsNow();

// Appends "<milliseconds, 3 decimals> <text>\r\n". The file is opened and closed for every line, so
// that another process reads each line as soon as it is written; its folder is created if missing.
void AppendLogLine(const std::wstring& path, const std::string& text);

}  // namespace tessel::sim
