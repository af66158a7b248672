// What the driver is sent for the monitor's device table, and what the monitor is told of the driver's
// plug status words and device kinds: the capture library's side of the monitor's protocol.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "capture/driver_protocol.h"
#include "monitor/device_table.h"
#include "monitor/monitor_ports.h"

namespace huxel {

// One device-mask request per entry, in table order: the low 16 bits of its PID and VID; masking or
// unmasking.
std::vector<std::array<std::uint8_t, kDeviceMaskRequestSize>> DeviceMaskRequests(const DeviceTable& table, bool mask);

// The device row for a plug status word (STATUS_DEVICE_PLUG_OUT, STATUS_DEVICE_PLUG_IN) or a device kind
// (DEVICE_KIND_*); any other value is DeviceEvent::Other.
DeviceEvent DeviceEventOf(std::int32_t statusOrKind);

}  // namespace huxel
