// Compares what the real binaries did, seen by observers on real time, with the outputs a scenario
// expects. Portable: the Wine player collects the observations, this decides.
//
// Each kind of output (Stream) is compared on its own, in order: each is seen by its own observer, so
// the order between kinds is left to the native player, which sees it exactly. Real time is not
// virtual time, so times are compared within a tolerance:
// - an output without a pin must come after its action and before the next action plus the tolerance;
// - "@<ms>": its virtual time (the time of the action it came after, plus the real time since then)
//   within the tolerance of the pin; for a repeat of one of the two outputs matched last (a timer's
//   tick) the pin moves by as much as the tick before missed its own, as timers fall behind on a
//   loaded machine and a tick can only be judged against the one before;
// - "@+<ms>": at least that long (less 1 ms) after the output before it of its kind in the same action,
//   and not more than the tolerance longer.
// A timer's tick and an action closer than the tolerance can land on either side of each other: a
// repeated output (one expected earlier in its stream too) pinned that close to an action (not a wait)
// may be missing, and a repeat of the output matched last that close to an action may come once more.
#pragma once

#include <string>
#include <vector>

#include "sim/player/scenario.h"

namespace scenario {

// One thing an observer saw, with the time it saw it (milliseconds of the performance counter).
struct Observation {
  Stream stream = Stream::kKeys;
  std::string text;  // as Output::canonical writes it; strokes one by one ("down VK_F3")
  double atMs = 0;
};

// When the player performed each action of the scenario, in the scenario's order.
struct PlayedAction {
  double virtualMs = 0;  // the scenario's time at the action
  double realMs = 0;     // when the player performed it
};

struct MatchSettings {
  double toleranceMs = 150;
};

struct MatchResult {
  std::vector<std::string> failures;  // "<file>:<line>: ..." with what was expected and what was seen
  std::vector<std::string> notes;     // outputs let pass by the edge rule
  double worstPinMs = 0;              // the largest distance of a matched output from its pin
};

// `played` runs parallel to scenario.actions (an action not played ends the comparison there).
MatchResult MatchObservations(const Scenario& scenario, const std::vector<PlayedAction>& played,
                              const std::vector<Observation>& observations, const MatchSettings& settings);

// The expected outputs of one action as observers see them: a tap becomes its down and its up.
std::vector<std::pair<Stream, std::string>> ExpectedObservations(const Action& action);

}  // namespace scenario
