// The firmware as the tray program sees it: the connection, the SMBIOS identity and the command writer.
// firmware/win implements it over WMI; the tray's unit tests use a recording fake.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tessel {

// The two strings of the System Information structure that the support page uses (8-bit SMBIOS texts).
struct MachineIdentity {
  std::string sku;
  std::string serial;
};

// What a firmware call answers: success, or the failing step's own code (-1, or a negative HRESULT).
class FirmwareResult {
 public:
  static constexpr FirmwareResult Success() { return FirmwareResult(kSuccessCode); }
  static constexpr FirmwareResult Failure(std::int32_t code) { return FirmwareResult(code); }

  [[nodiscard]] constexpr bool Succeeded() const { return m_code == kSuccessCode; }
  // 1 on success; the code that the failure texts show in hexadecimal otherwise.
  [[nodiscard]] constexpr std::int32_t Code() const { return m_code; }
  constexpr bool operator==(const FirmwareResult&) const = default;

 private:
  static constexpr std::int32_t kSuccessCode = 1;
  constexpr explicit FirmwareResult(std::int32_t code) : m_code(code) {}
  std::int32_t m_code;
};

// Codes of failures found before or between the WMI calls; the values of the HRESULTs of those names,
// so the failure texts read the same whichever step refused.
inline constexpr std::int32_t kFirmwareFailed = -1;
inline constexpr auto kFirmwareNotConnected = static_cast<std::int32_t>(0x80010108);     // RPC_E_DISCONNECTED
inline constexpr auto kFirmwareInvalidArgument = static_cast<std::int32_t>(0x80070057);  // E_INVALIDARG
inline constexpr auto kFirmwareOutOfMemory = static_cast<std::int32_t>(0x8007000E);      // E_OUTOFMEMORY

class FirmwarePort {
 public:
  virtual ~FirmwarePort() = default;
  // Makes the connection to the firmware once, at start-up; every later call needs it.
  virtual FirmwareResult Connect() = 0;
  // Reads the raw SMBIOS table; its System Information is then read by ParseSystemInfo.
  virtual FirmwareResult ReadSmbiosData() = 0;
  virtual MachineIdentity ParseSystemInfo() = 0;
  // One command block (command code and its data) to the firmware.
  virtual FirmwareResult SendAcpiCommand(std::uint8_t command, std::span<const std::uint8_t> data) = 0;
};

}  // namespace tessel
