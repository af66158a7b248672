#include "firmware/win/wmi_firmware.h"

#include "firmware/win/wmi_connection.h"

namespace tessel {

WmiFirmware::WmiFirmware() : m_identity(std::make_unique<SmbiosIdentity>()) {}

int WmiFirmware::WmiInitialize() { return wmi::WmiInitialize(); }
int WmiFirmware::WmiConnect() { return wmi::WmiConnect(); }

int WmiFirmware::ReadSmbiosData() {
  m_identity->table.fill(0);
  return wmi::ReadSmbiosData(m_identity->table);
}

MachineIdentity WmiFirmware::ParseSystemInfo() {
  tessel::ParseSystemInfo(*m_identity);
  const auto& info = m_identity->systemInfo;
  return MachineIdentity{info.skuNumber.data(), info.serialNumber.data()};
}

int WmiFirmware::SendAcpiCommand(std::uint8_t command, std::span<const std::uint8_t> data) {
  return wmi::SendAcpiCommand(command, data.data(), static_cast<int>(data.size()));
}

}  // namespace tessel
