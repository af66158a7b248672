#include "firmware/wmi_calls.h"

#include <algorithm>

#include "firmware/command_block.h"

namespace tessel {

FirmwareResult ReadSmbiosTable(WmiClassAccess& wmi, std::span<std::uint8_t> table) {
  std::ranges::fill(table, std::uint8_t{0});
  if (!wmi.Connected()) return FirmwareResult::Failure(kFirmwareFailed);
  if (wmi.Query(kSmbiosClass) < 0) return FirmwareResult::Failure(kFirmwareFailed);
  std::vector<std::uint8_t> bytes;
  while (wmi.NextInstance()) {
    bytes.clear();
    if (!wmi.ReadBytes(kSmbiosProperty, bytes)) return FirmwareResult::Failure(kFirmwareFailed);
    // The whole table, up to the area's size: real tables place System Information well past the
    // first two kilobytes, and a shorter copy would lose the model and serial number.
    std::copy_n(bytes.begin(), std::min(bytes.size(), table.size()), table.begin());
  }
  return FirmwareResult::Success();
}

FirmwareResult WriteCommandBlock(WmiClassAccess& wmi, std::uint8_t command, std::span<const std::uint8_t> data) {
  if (!wmi.Connected()) return FirmwareResult::Failure(kFirmwareNotConnected);
  const auto block = BuildCommandBlock(command, data, static_cast<int>(data.size()));
  if (!block) return FirmwareResult::Failure(kFirmwareInvalidArgument);
  if (const std::int32_t query = wmi.Query(kAcpiClass); query < 0) return FirmwareResult::Failure(query);
  while (wmi.NextInstance()) {
    const auto put = wmi.PutBytes(kAcpiProperty, *block);
    if (!put) return FirmwareResult::Failure(kFirmwareOutOfMemory);
    // Written back whatever the setting said. The setting only changed the local copy: the firmware
    // gets the block by the write-back alone, so its refusal is the write's refusal too.
    const std::int32_t written = wmi.WriteBack();
    if (*put < 0) return FirmwareResult::Failure(*put);
    if (written < 0) return FirmwareResult::Failure(written);
  }
  return FirmwareResult::Success();
}

}  // namespace tessel
