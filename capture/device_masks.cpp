/*
 * Translates between the monitor's terms and the driver's: table entries become mask requests, and
 * status words or kinds become DeviceEvent rows. Neither function keeps state or sends anything.
 */
#include "capture/device_masks.h"

namespace huxel {

std::vector<std::array<std::uint8_t, kDeviceMaskRequestSize>> DeviceMaskRequests(const DeviceTable& table, bool mask) {
  std::vector<std::array<std::uint8_t, kDeviceMaskRequestSize>> requests;
  requests.reserve(table.Entries().size());
  for (const DeviceEntry& entry : table.Entries()) {
    // Only the low half of a wider id survives: 0x12345 would go out as 0x2345.
    requests.push_back(EncodeDeviceMaskRequest(static_cast<std::uint16_t>(entry.pid & 0xFFFF),
                                               static_cast<std::uint16_t>(entry.vid & 0xFFFF), mask ? 1 : 0));
  }
  return requests;
}

DeviceEvent DeviceEventOf(std::int32_t statusOrKind) {
  // Words and kinds share one switch because their values never overlap: 0x042C and 0x042D against
  // 0x6001 and 0x6003.
  switch (statusOrKind) {
    case STATUS_DEVICE_PLUG_OUT:
      return DeviceEvent::PlugOut;
    case STATUS_DEVICE_PLUG_IN:
      return DeviceEvent::PlugIn;
    case DEVICE_KIND_STANDARD:
      return DeviceEvent::StandardDevice;
    case DEVICE_KIND_ELAN:
      return DeviceEvent::ElanDevice;
    default:
      return DeviceEvent::Other;
  }
}

}  // namespace huxel
