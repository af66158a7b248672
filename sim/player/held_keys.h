// What the simulated keyboard sends for "press" and "release": the player keeps the held top-row keys
// and builds the whole report, as the keyboard does. Both players use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/player/scenario.h"

namespace scenario {

struct Report {
  std::uint8_t kind = 0;  // REPORT_KIND_KEYBOARD or REPORT_KIND_CONSUMER
  std::vector<std::uint8_t> bytes;
};

class HeldKeys {
 public:
  // The report for a press or release action: a boot-keyboard report with the held keys' F-key
  // usages in the order they went down (bytes 2 to 7), or a consumer report with the key's usage (0
  // on release, which releases every held consumer key). An error text when the scenario presses a
  // key that is down, releases one that is up, or holds a seventh.
  std::string Apply(const Action& action, Report& report);

 private:
  std::vector<int> m_keyboardHeld;
};

}  // namespace scenario
