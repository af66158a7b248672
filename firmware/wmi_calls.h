// The rules of the firmware's two WMI calls, apart from COM: when a lost connection is made again,
// what each answer of the enumeration means, which instances get the command block, which SMBIOS
// instance counts, and which code each failure answers with. firmware/win turns each WmiClassAccess
// call into COM calls; the unit tests answer from a table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "firmware/firmware_port.h"
#include "firmware/reconnect_gate.h"

namespace tessel {

inline constexpr std::string_view kAcpiClass = "WMIACPI_IO";
inline constexpr std::string_view kAcpiProperty = "IOBytes";
inline constexpr std::string_view kSmbiosClass = "MSSmBios_RawSMBiosTables";
inline constexpr std::string_view kSmbiosProperty = "SMBiosData";

// RPC_E_TOO_LATE: the process's COM security was set before.
inline constexpr auto kComSecurityAlreadySet = static_cast<std::int32_t>(0x80010119);

// IEnumWbemClassObject::Next's answers that are no failure: WBEM_S_NO_ERROR, WBEM_S_FALSE (fewer objects
// than asked for: the end) and WBEM_S_TIMEDOUT (none within the time-out).
inline constexpr std::int32_t kWbemNoError = 0;
inline constexpr std::int32_t kWbemFalse = 1;
inline constexpr std::int32_t kWbemTimedOut = 0x40004;
// WBEM_E_NOT_FOUND: the class yielded no instance at all.
inline constexpr auto kWbemNotFound = static_cast<std::int32_t>(0x80041002);

// What one IEnumWbemClassObject::Next for one object answered: its code, and whether an object came.
struct NextAnswer {
  std::int32_t code = kWbemFalse;
  bool returned = false;
};

enum class NextOutcome {
  Instance,        // an object to work on
  End,             // the enumeration has no more
  Failed,          // refused: the call fails with the code, and the connection stays
  ConnectionLost,  // the connection to the service is gone: made again once, as after a failed query
};

// A query made with WBEM_FLAG_RETURN_IMMEDIATELY returns before the provider ran, so a provider's
// refusal (0x80041003 when the data block's security refuses the user) comes back from Next: any
// answer but the three above is a failure with that code. With success codes the count decides.
NextOutcome ClassifyNext(NextAnswer answer);

// Whether a code says that the connection to the WMI service is gone (RPC_E_DISCONNECTED, the RPC
// transport's failures, WBEM_E_TRANSPORT_FAILURE, the service shutting down), rather than that the
// service refused the call.
bool LosesConnection(std::int32_t code);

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
  // `reportFailure`: a failing step reports its failure as an event too, not only as a line.
  virtual bool Reconnect(bool reportFailure) = 0;
  // Gives up a connection found lost by an answer of the enumeration: it is released, and the link
  // is Lost from then on.
  virtual void Drop() = 0;
  // Starts a walk over every instance of the class; the query's code (negative: it failed, and the
  // connection may be lost by it).
  virtual std::int32_t Query(std::string_view className) = 0;
  // Moves to the walk's next instance: Next's answer for one object.
  virtual NextAnswer NextInstance() = 0;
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

// Both calls make a lost connection again at most once, and not while `gate` holds reconnects back
// (`nowMs` is the time of the call); a call held back fails at once with the gate's last code.

// Copies every SMBIOS instance's table into `table` in turn, each from the start and cut at its end, so
// the last instance wins. `table` is zeroed first, whatever follows. A refused enumeration fails with
// its code; no instance at all fails with kWbemNotFound.
FirmwareResult ReadSmbiosTable(WmiClassAccess& wmi, ReconnectGate& gate, std::uint64_t nowMs,
                               std::span<std::uint8_t> table);

// The command block to every ACPI instance in order, each written back even when its setting was
// refused; the first refusal (the enumeration's, the setting's, else the write-back's) ends the walk
// with its code. No instance at all fails with kWbemNotFound.
FirmwareResult WriteCommandBlock(WmiClassAccess& wmi, ReconnectGate& gate, std::uint64_t nowMs, std::uint8_t command,
                                 std::span<const std::uint8_t> data);

}  // namespace tessel
