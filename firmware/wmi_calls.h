// The rules of the firmware's two WMI calls, apart from COM: when a lost connection is made again,
// which instances get the command block, which SMBIOS instance counts, and which code each failure
// answers with. firmware/win turns each WmiClassAccess call into COM calls; the unit tests answer from
// a table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "firmware/firmware_port.h"

namespace tessel {

inline constexpr std::string_view kAcpiClass = "WMIACPI_IO";
inline constexpr std::string_view kAcpiProperty = "IOBytes";
inline constexpr std::string_view kSmbiosClass = "MSSmBios_RawSMBiosTables";
inline constexpr std::string_view kSmbiosProperty = "SMBiosData";

// RPC_E_TOO_LATE: the process's COM security was set before.
inline constexpr auto kComSecurityAlreadySet = static_cast<std::int32_t>(0x80010119);

// Where the WMI connection stands when a call looks.
enum class WmiLink {
  Connected,
  Lost,     // made once, torn down by a failure since
  NotMade,  // never made: the program runs without firmware from its start
};

// The instances of one WMI class, walked one at a time.
class WmiClassAccess {
 public:
  virtual ~WmiClassAccess() = default;
  [[nodiscard]] virtual WmiLink Link() const = 0;
  // Makes a lost connection again, with the start's steps and diagnostic lines; true when connected.
  virtual bool Reconnect() = 0;
  // Starts a walk over every instance of the class; the query's code (negative: it failed, and the
  // connection may be lost by it).
  virtual std::int32_t Query(std::string_view className) = 0;
  // Moves to the walk's next instance; false when none is left.
  virtual bool NextInstance() = 0;
  // The current instance's byte-array property: false when it could not be read, no bytes when its
  // value is not a byte array.
  virtual bool ReadBytes(std::string_view property, std::vector<std::uint8_t>& bytes) = 0;
  // Sets the current instance's byte-array property in the local copy: the setting's code, or nothing
  // when the value could not even be made (out of memory).
  virtual std::optional<std::int32_t> PutBytes(std::string_view property, std::span<const std::uint8_t> bytes) = 0;
  // Writes the current instance back: only this hands the block to the firmware. Its code (negative:
  // the firmware did not get it).
  virtual std::int32_t WriteBack() = 0;
};

// Whether the answer to setting the process's COM security lets a connection go on. At start only
// success does. When connecting again, "set before" does too: it was set by our own start with the
// same values, and COM may have stayed up in the process since (another user of COM on the thread),
// so that it cannot be set twice.
bool ComSecuritySettled(std::int32_t result, bool reconnecting);

// Copies every SMBIOS instance's table into `table` in turn, each from the start and cut at its end, so
// the last instance wins. `table` is zeroed first, whatever follows.
FirmwareResult ReadSmbiosTable(WmiClassAccess& wmi, std::span<std::uint8_t> table);

// The command block to every ACPI instance in order, each written back even when its setting was
// refused; the first refusal (the setting's, else the write-back's) ends the walk with its code.
FirmwareResult WriteCommandBlock(WmiClassAccess& wmi, std::uint8_t command, std::span<const std::uint8_t> data);

}  // namespace tessel
