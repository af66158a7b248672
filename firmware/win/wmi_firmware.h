// FirmwarePort over the process's WMI connection: the SMBIOS identity read and the ACPI-WMI command
// writer. Owns the identity record; the rules of both calls are firmware/wmi_calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "firmware/firmware_port.h"
#include "firmware/reconnect_gate.h"
#include "firmware/smbios.h"
#include "firmware/win/wmi_connection.h"

namespace tessel {

class WmiFirmware final : public FirmwarePort {
 public:
  // Milliseconds of a monotonic clock: when a call is made, for the pause between reconnects.
  using Clock = std::function<std::uint64_t()>;

  // The connection is the process's one, which the program's root owns; so is the clock.
  WmiFirmware(wmi::WmiConnection& connection, Clock clock);
  // COM, its security, the locator, then ROOT\WMI; a failing step is logged and ends the connection.
  FirmwareResult Connect() override;
  FirmwareResult ReadSmbiosData() override;
  MachineIdentity ParseSystemInfo() override;
  FirmwareResult SendAcpiCommand(std::uint8_t command, std::span<const std::uint8_t> data) override;

 private:
  wmi::WmiConnection& m_connection;
  Clock m_clock;
  ReconnectGate m_gate;                        // for the process's life, like the connection
  std::unique_ptr<SmbiosIdentity> m_identity;  // 69 KB: kept off the stack and out of the dialog object
};

}  // namespace tessel
