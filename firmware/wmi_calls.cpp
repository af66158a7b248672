#include "firmware/wmi_calls.h"

#include <algorithm>

#include "firmware/command_block.h"

namespace tessel {
namespace {

// The class's query on a connection that works: the query's code, or nothing when there is no
// connection to run it on. A connection lost earlier, or lost by this very query, is made again once,
// and the query runs on the new one: a restarted WMI service or a dropped connection then costs no
// failure. One reconnect per call at most, so a service that stays away never keeps a call looping; a
// failed reconnect leaves the connection lost, and the next call tries once more. A connection never
// made is left alone: the program decided at its start to run without firmware.
std::optional<std::int32_t> QueryConnected(WmiClassAccess& wmi, std::string_view className) {
  bool reconnected = false;
  switch (wmi.Link()) {
    case WmiLink::Connected:
      break;
    case WmiLink::Lost:
      if (!wmi.Reconnect()) return std::nullopt;
      reconnected = true;
      break;
    case WmiLink::NotMade:
      return std::nullopt;
  }
  const std::int32_t query = wmi.Query(className);
  // A failure that left the connection standing (the query never ran) is no lost connection.
  if (query >= 0 || reconnected || wmi.Link() != WmiLink::Lost) return query;
  if (!wmi.Reconnect()) return query;
  return wmi.Query(className);
}

}  // namespace

bool ComSecuritySettled(std::int32_t result, bool reconnecting) {
  return result >= 0 || (reconnecting && result == kComSecurityAlreadySet);
}

FirmwareResult ReadSmbiosTable(WmiClassAccess& wmi, std::span<std::uint8_t> table) {
  std::ranges::fill(table, std::uint8_t{0});
  const auto query = QueryConnected(wmi, kSmbiosClass);
  if (!query || *query < 0) return FirmwareResult::Failure(kFirmwareFailed);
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
  if (wmi.Link() == WmiLink::NotMade) return FirmwareResult::Failure(kFirmwareNotConnected);
  const auto block = BuildCommandBlock(command, data, static_cast<int>(data.size()));
  if (!block) return FirmwareResult::Failure(kFirmwareInvalidArgument);
  const auto query = QueryConnected(wmi, kAcpiClass);
  if (!query) return FirmwareResult::Failure(kFirmwareNotConnected);
  if (*query < 0) return FirmwareResult::Failure(*query);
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
