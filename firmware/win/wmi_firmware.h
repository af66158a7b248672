// FirmwarePort over the process's WMI connection: the SMBIOS identity read and the ACPI-WMI command
// writer. Owns the connection and the identity record.
#pragma once

#include <memory>

#include "firmware/smbios.h"
#include "firmware/win/wmi_connection.h"
#include "tray/ports.h"

namespace tessel {

class WmiFirmware final : public FirmwarePort {
 public:
  WmiFirmware();
  int WmiInitialize() override;
  int WmiConnect() override;
  // The raw SMBIOS structure table into the identity record (last instance wins). 1 or -1.
  int ReadSmbiosData() override;
  MachineIdentity ParseSystemInfo() override;
  // One 64-byte command block to every WMIACPI_IO instance. 1 or the negative failing result.
  int SendAcpiCommand(std::uint8_t command, std::span<const std::uint8_t> data) override;

 private:
  wmi::WmiConnection m_connection;
  std::unique_ptr<SmbiosIdentity> m_identity;  // 69 KB: kept off the stack and out of the dialog object
};

}  // namespace tessel
