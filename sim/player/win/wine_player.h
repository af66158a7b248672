// The Wine player: plays a scenario file against the real binaries on the simulated notebook.
// A scenario with "start" runs Tessel.exe (with Huxel64.dll) as a user meets it; a scenario without
// it speaks to Huxel64.dll directly ("mode", "parent"), loaded into the player. The player performs
// each action at its time on the scenario's clock (which stands still while an action and its outputs
// take real time), collects what the observers see, and compares it with the scenario's outputs
// (sim/player/timed_match.h). Without "start" it compares what the native player compares too: the
// key strokes and the key events.
#pragma once

#include <string>

namespace scenario::wine {

struct PlayOptions {
  double toleranceMs = 150;
  std::wstring pictures;  // folder for the screenshots of "screenshot" lines; none: no pictures
  bool timeline = false;  // print the time line as the scenario plays, every observation in detail
  bool tour = false;      // print it in the user's words instead, and a summary at the end
  bool check = true;      // compare with the scenario's outputs
  bool keep = false;      // leave Tessel.exe running at the end
};

enum class Verdict { kPassed, kFailed, kSkipped };

// Plays one file in this process; prints what it did and, on failure, what differed.
Verdict PlayScenarioFile(const std::string& path, const PlayOptions& options);

}  // namespace scenario::wine
