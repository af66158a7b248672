// Plays the capture-library part of a scenario natively: the action engine on virtual time, with a
// timer fake that fires at exact virtual times and recording key-output and host ports. Each action's
// outputs are compared with its "=>" lines exactly, times included.
#pragma once

#include <optional>
#include <string>

#include "sim/player/scenario.h"

namespace scenario {

struct PlayResult {
  bool passed = false;
  std::string failure;  // "<file>:<line>: ..." with expected and actual outputs
};

// Why the capture player cannot play this scenario (the first action or output it does not know,
// with its line); none when it can.
std::optional<std::string> CaptureUnsupported(const Scenario& scenario);

// Plays a scenario that CaptureUnsupported accepts; stops at the first difference.
PlayResult PlayCaptureScenario(const Scenario& scenario);

}  // namespace scenario
