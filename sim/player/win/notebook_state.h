// The simulated notebook's state that scenarios set and check: the mode state file, the firmware's
// settings, the keyboard device, the reader on it.
#pragma once

#include <optional>
#include <string>

#include "sim/common/notebook_logs.h"
#include "sim/driver/sim_driver_client.h"
#include "sim/player/scenario.h"

namespace scenario::wine {

using tessel::testing::kModeFile;

// The notebook as every scenario finds it: no mode state file, the firmware taking every write, the
// keyboard device present with nothing queued, our stand-in browser in place. An error text, or empty.
std::string ResetNotebook(tessel::sim::SimDriver& driver);

// The mode state file with this content, or none.
std::string WriteModeFile(const std::optional<std::string>& content);

// "firmware refuse|accept|unreachable": settings the simulated firmware reads at every call.
std::string SetFirmware(const Action& action);

// The device goes away; it comes back, and the system says so to every top-level window.
std::string DeviceVanishes(tessel::sim::SimDriver& driver);
std::string DeviceReturns(tessel::sim::SimDriver& driver);

// A reader waits on the device opened last: that handle is open, its first request was a mode, and a
// GET_STATUS of it is pending.
bool ReaderWaits(const tessel::sim::SimDriver& driver);
// No device is open and no request waits.
bool ReaderStopped(const tessel::sim::SimDriver& driver);

// Empty when the file reads `content` (or is missing when `content` is none), else what differs.
std::string CheckFile(const std::wstring& path, const std::string& name, const std::optional<std::string>& content);

}  // namespace scenario::wine
