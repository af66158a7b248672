/*
 * Carries the firmware port's calls over to WMI. Reads and writes each build a short-lived adapter
 * around the long-lived connection and pass it, with the shared reconnect gate and the current
 * time, to the common call rules. Those rules drive the adapter in order: query, next instance,
 * then reading or writing that instance's bytes. The SMBIOS read leaves its table in the identity
 * record, from which ParseSystemInfo later takes the strings, so the read has to come first.
 */
#include "firmware/win/wmi_firmware.h"

#include <algorithm>
#include <array>
#include <string>

#include "firmware/wmi_calls.h"
#include "winui/unique_variant.h"

namespace tessel {
namespace {

// The platform-neutral code has its own copies of these Windows codes; a copy that differs stops
// the build here.
static_assert(kFirmwareNotConnected == wmi::kNotConnected);
static_assert(kFirmwareInvalidArgument == static_cast<std::int32_t>(E_INVALIDARG));
static_assert(kFirmwareOutOfMemory == static_cast<std::int32_t>(E_OUTOFMEMORY));
static_assert(kComSecurityAlreadySet == static_cast<std::int32_t>(RPC_E_TOO_LATE));
static_assert(kWbemFalse == static_cast<std::int32_t>(WBEM_S_FALSE));
static_assert(kWbemTimedOut == static_cast<std::int32_t>(WBEM_S_TIMEDOUT));
static_assert(kWbemNotFound == static_cast<std::int32_t>(WBEM_E_NOT_FOUND));

// Widens char by char without any decoding, which is right for ASCII names only.
std::wstring Wide(std::string_view text) { return {text.begin(), text.end()}; }

// WmiClassAccess over COM: each call is one call on the connection, the enumerator or the instance.
class ComClassAccess final : public WmiClassAccess {
 public:
  explicit ComClassAccess(wmi::WmiConnection& connection) : m_connection(connection) {}

  [[nodiscard]] WmiLink Link() const override {
    // Asked first because WasConnected stays true once a connection has been made, whether or not
    // it still stands.
    if (m_connection.Connected()) return WmiLink::Connected;
    return m_connection.WasConnected() ? WmiLink::Lost : WmiLink::NotMade;
  }

  bool Reconnect(bool reportFailure) override {
    m_instance.reset();
    m_enumerator.reset();
    return m_connection.Reconnect(reportFailure);
  }

  void Drop() override {
    // Both objects came from this connection, so they are released before Teardown leaves COM.
    m_instance.reset();
    m_enumerator.reset();
    m_connection.Teardown();
  }

  std::int32_t Query(std::string_view className) override {
    m_instance.reset();
    // The copy supplies the terminating zero that a string_view need not have.
    return static_cast<std::int32_t>(m_connection.Query(std::string(className).c_str(), m_enumerator));
  }

  // Next's code and whether an object came; what they mean is ClassifyNext's to say.
  NextAnswer NextInstance() override {
    m_instance.reset();
    if (!m_enumerator) return {};
    ULONG returned = 0;
    // Asks for one object at a time and waits without a limit, so the calling thread blocks until
    // the provider answers.
    const HRESULT hr = m_enumerator->Next(static_cast<LONG>(WBEM_INFINITE), 1, m_instance.put(), &returned);
    if (returned == 0) static_cast<void>(m_instance.detach());  // nothing handed out: nothing to release
    return {static_cast<std::int32_t>(hr), static_cast<bool>(m_instance)};
  }

  // Needs an instance from NextInstance. False means that the property could not be fetched; a
  // value of another type still gives true and leaves `bytes` as it was, so the caller clears it
  // beforehand.
  bool ReadBytes(std::string_view property, std::vector<std::uint8_t>& bytes) override {
    winui::unique_variant value;
    if (FAILED(m_instance->Get(Wide(property).c_str(), 0, value.put(), nullptr, nullptr))) return false;
    CopyBytes(*value.get(), bytes);
    return true;
  }

  // An empty optional means that no array could be made and Put never ran; otherwise the answer is
  // Put's own code, which may be a failure.
  std::optional<std::int32_t> PutBytes(std::string_view property, std::span<const std::uint8_t> bytes) override {
    winui::unique_variant value;
    if (!MakeByteArray(bytes, value)) return std::nullopt;
    return static_cast<std::int32_t>(
        m_instance->Put(Wide(property).c_str(), 0, value.get(), CIM_UINT8 | CIM_FLAG_ARRAY));
  }

  std::int32_t WriteBack() override {
    // Update only: an instance that no longer exists is refused rather than created.
    return static_cast<std::int32_t>(
        m_connection.Services()->PutInstance(m_instance.get(), WBEM_FLAG_UPDATE_ONLY, nullptr, nullptr));
  }

 private:
  // A byte-array value's bytes; any other value gives none.
  static void CopyBytes(const VARIANT& value, std::vector<std::uint8_t>& bytes) {
    if (value.vt != (VT_ARRAY | VT_UI1) || value.parray == nullptr) return;
    SAFEARRAY* array = value.parray;
    LONG lower = 0;
    // With these starting values, bounds that cannot be read look like an empty array, and the
    // check below returns.
    LONG upper = -1;
    ::SafeArrayGetLBound(array, 1, &lower);
    ::SafeArrayGetUBound(array, 1, &upper);
    void* data = nullptr;
    if (upper < lower || FAILED(::SafeArrayAccessData(array, &data))) return;
    // Both bounds are inclusive: 0 and 63 give 64 bytes.
    const auto count = static_cast<std::size_t>(upper - lower) + 1;
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes.assign(first, first + count);
    ::SafeArrayUnaccessData(array);
  }

  // The bytes as unsigned bytes with lower bound 0. False when out of memory.
  static bool MakeByteArray(std::span<const std::uint8_t> bytes, winui::unique_variant& value) {
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (array == nullptr) return false;
    value.reset(array, VT_UI1);
    void* data = nullptr;
    if (SUCCEEDED(::SafeArrayAccessData(array, &data))) {
      std::ranges::copy(bytes, static_cast<std::uint8_t*>(data));
      ::SafeArrayUnaccessData(array);
    }
    return true;
  }

  wmi::WmiConnection& m_connection;
  winui::com_ptr<IEnumWbemClassObject> m_enumerator;
  winui::com_ptr<IWbemClassObject> m_instance;
};

}  // namespace

WmiFirmware::WmiFirmware(wmi::WmiConnection& connection, Clock clock)
    : m_connection(connection), m_clock(std::move(clock)), m_identity(std::make_unique<SmbiosIdentity>()) {}

FirmwareResult WmiFirmware::Connect() {
  // A failed start logs its own line and leaves nothing to connect with.
  if (m_connection.Initialize() < 0) return FirmwareResult::Failure(kFirmwareFailed);
  // Either step's failure is answered with the same -1; the HRESULT itself appears only in the
  // logged line.
  return m_connection.Connect() < 0 ? FirmwareResult::Failure(kFirmwareFailed) : FirmwareResult::Success();
}

FirmwareResult WmiFirmware::ReadSmbiosData() {
  ComClassAccess wmi(m_connection);
  // The gate is the one the command writer uses, so a reconnect that failed here also holds back
  // the writer's next one, and the other way round.
  return ReadSmbiosTable(wmi, m_gate, m_clock(), m_identity->table);
}

MachineIdentity WmiFirmware::ParseSystemInfo() {
  // Qualified because the plain name would find this member function instead of the free one.
  tessel::ParseSystemInfo(*m_identity);
  const auto& info = m_identity->systemInfo;
  // Each text ends in a zero within its array, so the strings are built up to it; a missing
  // structure gives two empty strings.
  return MachineIdentity{info.skuNumber.data(), info.serialNumber.data()};
}

FirmwareResult WmiFirmware::SendAcpiCommand(std::uint8_t command, std::span<const std::uint8_t> data) {
  ComClassAccess wmi(m_connection);
  // The clock is read once, before the call starts, so time spent waiting on WMI does not count
  // towards the gate's pause.
  return WriteCommandBlock(wmi, m_gate, m_clock(), command, data);
}

}  // namespace tessel
