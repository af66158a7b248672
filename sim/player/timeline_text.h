// Plain words for the time line of the tour: what the user did, what the firmware received, which
// strokes were sent, which events the tray program got.
#pragma once

#include <string>
#include <vector>

#include "sim/player/timed_match.h"

namespace scenario {

// "you press top-row key 3 (F3 in the keyboard report)".
std::string DescribeAction(const Action& action);

struct TimelineLine {
  double atMs = 0;
  std::string text;
};

// One line per observation (in the order given), strokes merged into taps where a down is followed by
// its up: "firmware received 5: 03 A2 0C (hot key 3)", "keys sent: tap VK_VOLUME_UP",
// "Tessel got key event 0x3C press (hot key 3)".
std::vector<TimelineLine> DescribeObservations(const std::vector<Observation>& observations);

}  // namespace scenario
