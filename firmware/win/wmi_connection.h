// The process's one WMI connection to ROOT\WMI, the SMBIOS table read and the firmware command writer.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <wbemidl.h>

#include <cstdint>
#include <span>

namespace tessel::wmi {

// Returned by the firmware calls once the connection is torn down or was never made. HRESULT text of
// "the object has disconnected", so that "Write fail! 80010108" says what happened.
inline constexpr int kNotConnected = static_cast<int>(RPC_E_DISCONNECTED);

int WmiInitialize();
int WmiConnect();
// Releases the services object, then the locator, then leaves COM; the connection is gone for good.
void WmiTeardown();
bool WmiConnected();
HRESULT WmiLastResult();

// Copies the raw SMBIOS structure table into `area` (last instance wins). 1 or -1.
int ReadSmbiosData(std::span<std::uint8_t> area);

// Writes one 64-byte command block to every WMIACPI_IO instance. 1 or the negative failing result.
int SendAcpiCommand(std::uint8_t command, const std::uint8_t* data, int length);

}  // namespace tessel::wmi
