// Private window messages and timer ids of the capture library, in one place.
#pragma once

#include <cstdint>

namespace huxel {

// Messages of the capture window (WM_APP + 0xC9 to + 0xCC).
inline constexpr unsigned WM_CAPTURE_FORWARD = 0x80C9;
inline constexpr unsigned WM_CAPTURE_RECORD = 0x80CA;
// Posted by a reader that ended on its own, so that the window's thread takes back the device.
inline constexpr unsigned WM_CAPTURE_READER_END = 0x80CB;
// Posted by a device open: the monitor rows of the reader's start come once the current call is over.
inline constexpr unsigned WM_CAPTURE_START_ROWS = 0x80CC;

// Timers of the action engine on the capture window.
inline constexpr unsigned kVolumeRepeatTimer = 1;
inline constexpr unsigned kVolumeRepeatPeriodMs = 30;
inline constexpr unsigned kLongPressTimer = 2;
inline constexpr unsigned kLongPressMs = 450;

}  // namespace huxel
