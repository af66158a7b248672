// What the capture library makes of the monitor's device table and tells the monitor of the driver's
// plug words and device kinds.
#include "capture/device_masks.h"

#include <gtest/gtest.h>

#include <vector>

namespace huxel {
namespace {

TEST(DeviceTable, MaskRequestsCarryTheLow16BitsOfPidAndVidPerEntryInOrder) {
  DeviceTable table;
  EXPECT_TRUE(DeviceMaskRequests(table, true).empty());
  table.Add(L"pad", L"04F3", L"0001");
  table.Add(L"neg", L"-1", L"-2");  // wcstol gives negative values; their low 16 bits are sent
  using Request = std::array<std::uint8_t, kDeviceMaskRequestSize>;
  EXPECT_EQ(DeviceMaskRequests(table, true),
            (std::vector<Request>{{0x01, 0x00, 0xF3, 0x04, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
                                  {0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}}));
  EXPECT_EQ(DeviceMaskRequests(table, false).front(),
            (Request{0x01, 0x00, 0xF3, 0x04, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(DeviceEvents, StatusWordsAndDeviceKindsNameTheirRowsAndOtherValuesNone) {
  struct Case {
    std::int32_t value;
    DeviceEvent expected;
  };
  const Case cases[] = {
      {1068, DeviceEvent::PlugOut},      {1069, DeviceEvent::PlugIn}, {0x6001, DeviceEvent::StandardDevice},
      {0x6003, DeviceEvent::ElanDevice}, {0x400, DeviceEvent::Other}, {0, DeviceEvent::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceEventOf(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace huxel
