// Plain words for the time line of a scenario, in two kinds:
// - the detail (DescribeAction, DescribeObservations): every observation on its own line, with its
//   bytes and codes, for whoever looks into the binaries;
// - the tour (TellAction, TellObservations): what the user did and saw, in the user's terms: modes and
//   icons by name, the keys Windows got, a held key's repeats summed up in one line, files as they read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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

// The names the user reads. The mode numbers differ by place: the capture library counts 0 special,
// 1 standard; the mode state file "mode=1" special, "mode=0" standard.
std::string_view LibraryModeName(int mode);                  // 0 -> "special function mode"
std::string_view ModeFileMeaning(std::string_view content);  // "mode=0" -> "standard F1-F12 mode"
std::string TopRowKeyName(int key);                          // 3 -> "hot key 3", 9 -> "volume up"
std::string KeyName(std::string_view virtualKey);            // "VK_VOLUME_UP" -> "Volume Up", "VK_CONTROL" -> "Ctrl"
std::string KeyEventName(unsigned code);                     // 0x47 -> "next track held", 0xF3 -> "F3"

// The action at `index` in the user's words; the action before it shapes a few ("you hold it 800 ms"
// for a wait after a press). A file's content follows on indented lines of its own.
std::string TellAction(const std::vector<Action>& actions, std::size_t index);

// What followed an action, in the user's words: a chord of strokes as one ("Windows gets
// Shift+Ctrl+F (what holding next track sends)"), three or more equal lines in a row as one with
// their pace ("Windows gets Volume Up, every 30 ms, 14 times"). The balloon title, when known (the
// observer sees it), goes with the balloon.
std::vector<TimelineLine> TellObservations(const std::vector<Observation>& observations,
                                           std::string_view balloonTitle = {});

// Runs of three or more equal texts in a row become one line at the first one's time: "<text>, every
// N ms, K times" when the gaps are even (none off by more than half their mean), else "<text>, K times
// in N ms".
std::vector<TimelineLine> SummariseRepeats(const std::vector<TimelineLine>& lines);

}  // namespace scenario
