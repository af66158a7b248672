// FirmwarePort over the real WMI connection; owns the identity record.
#pragma once

#include <memory>

#include "firmware/smbios.h"
#include "tray/ports.h"

namespace tessel {

class WmiFirmware final : public FirmwarePort {
 public:
  WmiFirmware();
  int WmiInitialize() override;
  int WmiConnect() override;
  int ReadSmbiosData() override;
  MachineIdentity ParseSystemInfo() override;
  int SendAcpiCommand(std::uint8_t command, std::span<const std::uint8_t> data) override;

 private:
  std::unique_ptr<SmbiosIdentity> m_identity;  // 69 KB: kept off the stack and out of the dialog object
};

}  // namespace tessel
