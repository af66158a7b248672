// What the simulated notebook's logs say, as observations of the Wine player: the firmware's log, the
// observer's log from inside Tessel.exe, our stand-in browser's log, the driver's request log, and the
// key observer's strokes. Portable: the lines are plain text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/player/timed_match.h"

namespace scenario {

// "<ms> put K <64 hex bytes>" -> "firmware 5: 03 A2 0C" (the block's command and its data);
// "<ms> refuse K <result> <64 hex bytes>" -> "firmware-refused ...". Other lines: none.
std::optional<Observation> FirmwareLogObservation(std::string_view line);

// A line of the observer's log (sim/observer/tessel_observer.cpp) as an output: the tray's calls, the
// library calls and the key events. Its menu lines and its own notes are none.
std::optional<Observation> ObserverLogObservation(std::string_view line);

// The tray popup as it opened ("<ms> menu <default> <checked> "<item>"...").
struct MenuSeen {
  int defaultItem = -1;      // -1: none
  std::vector<int> checked;  // positions
  std::vector<std::string> items;
  double atMs = 0;
};
std::optional<MenuSeen> ObserverLogMenu(std::string_view line);

// The browser's command line, "<program> <address>" -> "browser <address>".
Observation BrowserObservation(std::string_view commandLine, double atMs);

// A stroke the key observer saw, with the scan code and extended flag it carried (KBDLLHOOKSTRUCT's
// scanCode and LLKHF_EXTENDED). The text is the scenarios' ("down VK_F1") when they are the key's own
// (capture/key_scan_codes.h, US layout), and says what came otherwise ("down VK_F1 scan 70"), so that
// every scenario played under Wine checks them too.
Observation StrokeObservation(std::uint8_t vk, bool up, double atMs, std::uint32_t scanCode, bool extended);

// The driver's log entries that scenarios state: opens, closes and the requests of the library's
// user-interface thread. The reader's own requests (GET_STATUS, READ_BATCH) are left out: every key
// would add them, and their order against the other thread's requests is not fixed.
enum class DriverEntry { kOpen, kClose, kRequest };
std::optional<std::string> DriverOutputText(DriverEntry entry, std::string_view device, std::string_view request);

}  // namespace scenario
