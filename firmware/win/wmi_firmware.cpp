#include "firmware/win/wmi_firmware.h"

#include <algorithm>

#include "firmware/command_block.h"
#include "winui/unique_variant.h"

namespace tessel {
namespace {

// The next instance of a query, or null when the enumeration is over. Only the number of returned
// objects is looked at: Next's own result says nothing more that the callers act on.
winui::com_ptr<IWbemClassObject> NextInstance(IEnumWbemClassObject& enumerator) {
  winui::com_ptr<IWbemClassObject> instance;
  ULONG returned = 0;
  enumerator.Next(static_cast<LONG>(WBEM_INFINITE), 1, instance.put(), &returned);
  if (returned == 0) instance.reset();
  return instance;
}

// Copies a byte-array value into `area`, cut at the area's end; any other value copies nothing.
void CopyBytes(const VARIANT& value, std::span<std::uint8_t> area) {
  if (value.vt != (VT_ARRAY | VT_UI1) || value.parray == nullptr) return;
  SAFEARRAY* array = value.parray;
  LONG lower = 0;
  LONG upper = -1;
  ::SafeArrayGetLBound(array, 1, &lower);
  ::SafeArrayGetUBound(array, 1, &upper);
  void* bytes = nullptr;
  if (upper < lower || FAILED(::SafeArrayAccessData(array, &bytes))) return;
  const auto available = static_cast<std::size_t>(upper - lower) + 1;
  std::copy_n(static_cast<const std::uint8_t*>(bytes), std::min(available, area.size()), area.begin());
  ::SafeArrayUnaccessData(array);
}

// The block as the value of IOBytes: 64 unsigned bytes, lower bound 0. False when out of memory.
bool MakeBlockValue(const CommandBlock& block, winui::unique_variant& value) {
  SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI1, 0, kCommandBlockSize);
  if (array == nullptr) return false;
  value.reset(array, VT_UI1);
  void* bytes = nullptr;
  if (SUCCEEDED(::SafeArrayAccessData(array, &bytes))) {
    std::copy(block.begin(), block.end(), static_cast<std::uint8_t*>(bytes));
    ::SafeArrayUnaccessData(array);
  }
  return true;
}

}  // namespace

WmiFirmware::WmiFirmware() : m_identity(std::make_unique<SmbiosIdentity>()) {}

int WmiFirmware::WmiInitialize() { return m_connection.Initialize(); }
int WmiFirmware::WmiConnect() { return m_connection.Connect(); }

int WmiFirmware::ReadSmbiosData() {
  m_identity->table.fill(0);
  if (!m_connection.Connected()) return -1;
  winui::com_ptr<IEnumWbemClassObject> enumerator;
  if (FAILED(m_connection.Query("MSSmBios_RawSMBiosTables", enumerator))) return -1;
  while (const auto instance = NextInstance(*enumerator.get())) {
    winui::unique_variant value;
    if (FAILED(instance->Get(L"SMBiosData", 0, value.put(), nullptr, nullptr))) return -1;
    // The whole table, up to the area's size: real tables place System Information well past the
    // first two kilobytes, and a shorter copy would lose the model and serial number.
    CopyBytes(*value.get(), m_identity->table);
  }
  return 1;
}

MachineIdentity WmiFirmware::ParseSystemInfo() {
  tessel::ParseSystemInfo(*m_identity);
  const auto& info = m_identity->systemInfo;
  return MachineIdentity{info.skuNumber.data(), info.serialNumber.data()};
}

int WmiFirmware::SendAcpiCommand(std::uint8_t command, std::span<const std::uint8_t> data) {
  if (!m_connection.Connected()) return wmi::kNotConnected;
  const auto block = BuildCommandBlock(command, data, static_cast<int>(data.size()));
  if (!block) return E_INVALIDARG;

  winui::com_ptr<IEnumWbemClassObject> enumerator;
  if (const HRESULT hr = m_connection.Query("WMIACPI_IO", enumerator); FAILED(hr)) return static_cast<int>(hr);
  while (const auto instance = NextInstance(*enumerator.get())) {
    winui::unique_variant value;
    if (!MakeBlockValue(*block, value)) return static_cast<int>(E_OUTOFMEMORY);
    const HRESULT put = instance->Put(L"IOBytes", 0, value.get(), CIM_UINT8 | CIM_FLAG_ARRAY);
    // Written back whatever Put said; only Put's result decides the outcome.
    m_connection.Services()->PutInstance(instance.get(), WBEM_FLAG_UPDATE_ONLY, nullptr, nullptr);
    if (FAILED(put)) return static_cast<int>(put);
  }
  return 1;
}

}  // namespace tessel
