// What the simulated notebook lets tests and the tour observe: the command blocks the simulated
// firmware accepted and the address our stand-in browser was started with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessel::testing {

inline constexpr wchar_t kFirmwareLog[] = L"C:\\tessel-sim\\firmware.log";
inline constexpr wchar_t kBrowserLog[] = L"C:\\tessel-sim\\browser.log";
// Tessel's mode state file and its folder.
inline constexpr wchar_t kModeFolder[] = L"C:\\Users\\Public\\TAVRO";
inline constexpr wchar_t kModeFile[] = L"C:\\Users\\Public\\TAVRO\\Kor.ini";

// The blocks accepted from line `from` of the firmware log on, as "command: data" ("5: 03 A2 0C");
// `from` moves past the lines read.
std::vector<std::string> FirmwareWrites(std::size_t& from);
// The blocks the firmware refused as told (TESSEL_SIM_FIRMWARE_REFUSE), the same way, from line `from`.
std::vector<std::string> FirmwareRefusals(std::size_t& from);

// Puts our stand-in browser in the place of Wine's own iexplore.exe (which Wine would otherwise prefer)
// and empties its log.
bool InstallFakeBrowser();
// The command line the browser was last started with, after waiting up to 30 s for one; empty if none.
std::string WaitForBrowser();

}  // namespace tessel::testing
