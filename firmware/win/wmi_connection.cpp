#include "firmware/win/wmi_connection.h"

#include <oleauto.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>

#include "firmware/command_block.h"
#include "winui/com_ptr.h"

namespace tessel::wmi {
namespace {

// Held for the life of the process: nothing releases them at the end (the process takes them along);
// only a teardown after a failure does.
struct Connection {
  HRESULT lastResult = S_OK;
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  bool comStarted = false;
  bool tornDown = false;
};
Connection g_connection;

void Log(const char* text) { std::cout << text << std::endl; }
void Log(const char* text, HRESULT result) {
  std::cout << text << std::hex << static_cast<std::uint32_t>(result) << std::dec << std::endl;
}

void ReleaseLocator() {
  if (g_connection.locator != nullptr) g_connection.locator->Release();
  g_connection.locator = nullptr;
}

void ReleaseServices() {
  if (g_connection.services != nullptr) g_connection.services->Release();
  g_connection.services = nullptr;
}

void LeaveCom() {
  if (g_connection.comStarted) ::CoUninitialize();
  g_connection.comStarted = false;
  g_connection.tornDown = true;
}

// Owns a BSTR for the length of one call.
class Bstr {
 public:
  explicit Bstr(const wchar_t* text) : m_value(::SysAllocString(text)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { ::SysFreeString(m_value); }
  [[nodiscard]] BSTR get() const { return m_value; }

 private:
  BSTR m_value;
};

// Clears a VARIANT (and the array it owns) on every path.
struct ScopedVariant {
  VARIANT value;
  ScopedVariant() { ::VariantInit(&value); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ~ScopedVariant() { ::VariantClear(&value); }
};

// "SELECT * FROM %s" formatted into a 64-character buffer, as the firmware class names are short.
HRESULT RunQuery(const char* className, winui::com_ptr<IEnumWbemClassObject>& enumerator) {
  std::array<char, 64> narrow{};
  std::snprintf(narrow.data(), narrow.size(), "SELECT * FROM %s", className);
  std::array<wchar_t, 64> wide{};
  std::copy_n(narrow.begin(), narrow.size(), wide.begin());
  const Bstr language(L"WQL");
  const Bstr query(wide.data());
  if (language.get() == nullptr || query.get() == nullptr) return E_OUTOFMEMORY;
  g_connection.lastResult = g_connection.services->ExecQuery(
      language.get(), query.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, enumerator.put());
  return g_connection.lastResult;
}

}  // namespace

int WmiInitialize() {
  HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  g_connection.lastResult = hr;
  if (FAILED(hr)) {
    Log("Failed to initialize COM library. Error code = 0x", hr);
    return -1;
  }
  g_connection.comStarted = true;
  hr = ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                              nullptr, EOAC_NONE, nullptr);
  g_connection.lastResult = hr;
  if (FAILED(hr)) {
    Log("Failed to initialize security. Error code = 0x", hr);
    LeaveCom();
    return -1;
  }
  hr = ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                          reinterpret_cast<void**>(&g_connection.locator));
  g_connection.lastResult = hr;
  if (FAILED(hr)) {
    g_connection.locator = nullptr;
    Log("Failed to create IWbemLocator object. Err code = 0x", hr);
    LeaveCom();
    return -1;
  }
  return 1;
}

int WmiConnect() {
  if (g_connection.locator == nullptr) return -1;
  const Bstr ns(L"ROOT\\WMI");
  HRESULT hr = g_connection.locator->ConnectServer(ns.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                                   &g_connection.services);
  g_connection.lastResult = hr;
  if (FAILED(hr)) {
    g_connection.services = nullptr;
    Log("Could not connect. Error code = 0x", hr);
    ReleaseLocator();
    LeaveCom();
    return -1;
  }
  Log("Connected to ROOT\\WMI WMI namespace");
  hr = ::CoSetProxyBlanket(g_connection.services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  g_connection.lastResult = hr;
  if (FAILED(hr)) {
    Log("Could not set proxy blanket. Error code = 0x", hr);
    WmiTeardown();
    return -1;
  }
  return 1;
}

void WmiTeardown() {
  ReleaseServices();
  ReleaseLocator();
  LeaveCom();
}

bool WmiConnected() { return g_connection.services != nullptr && !g_connection.tornDown; }
HRESULT WmiLastResult() { return g_connection.lastResult; }

int ReadSmbiosData(std::span<std::uint8_t> area) {
  if (!WmiConnected()) return -1;
  winui::com_ptr<IEnumWbemClassObject> enumerator;
  if (FAILED(RunQuery("MSSmBios_RawSMBiosTables", enumerator))) {
    WmiTeardown();
    return -1;
  }
  for (;;) {
    winui::com_ptr<IWbemClassObject> instance;
    ULONG returned = 0;
    enumerator->Next(static_cast<LONG>(WBEM_INFINITE), 1, instance.put(), &returned);
    if (returned == 0) break;
    ScopedVariant value;
    if (FAILED(instance->Get(L"SMBiosData", 0, &value.value, nullptr, nullptr))) return -1;
    if (value.value.vt != (VT_ARRAY | VT_UI1) || value.value.parray == nullptr) continue;
    SAFEARRAY* array = value.value.parray;
    LONG lower = 0;
    LONG upper = -1;
    ::SafeArrayGetLBound(array, 1, &lower);
    ::SafeArrayGetUBound(array, 1, &upper);
    void* bytes = nullptr;
    if (upper < lower || FAILED(::SafeArrayAccessData(array, &bytes))) continue;
    // The whole table, up to the area's size: real tables place System Information well past the
    // first two kilobytes, and a shorter copy would lose the model and serial number.
    const auto available = static_cast<std::size_t>(upper - lower) + 1;
    std::copy_n(static_cast<const std::uint8_t*>(bytes), std::min(available, area.size()), area.begin());
    ::SafeArrayUnaccessData(array);
  }
  return 1;
}

int SendAcpiCommand(std::uint8_t command, const std::uint8_t* data, int length) {
  if (!WmiConnected()) return kNotConnected;
  const std::size_t available = (data != nullptr && length > 0) ? static_cast<std::size_t>(length) : 0;
  const auto block = BuildCommandBlock(command, std::span<const std::uint8_t>(data, available), length);
  if (!block) return E_INVALIDARG;

  winui::com_ptr<IEnumWbemClassObject> enumerator;
  if (const HRESULT hr = RunQuery("WMIACPI_IO", enumerator); FAILED(hr)) {
    if (hr != E_OUTOFMEMORY) WmiTeardown();  // the query never ran when its strings could not be built
    return static_cast<int>(hr);
  }
  for (;;) {
    winui::com_ptr<IWbemClassObject> instance;
    ULONG returned = 0;
    enumerator->Next(static_cast<LONG>(WBEM_INFINITE), 1, instance.put(), &returned);
    if (returned == 0) break;
    ScopedVariant value;
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI1, 0, kCommandBlockSize);
    if (array == nullptr) return static_cast<int>(E_OUTOFMEMORY);
    value.value.vt = VT_ARRAY | VT_UI1;
    value.value.parray = array;
    void* bytes = nullptr;
    if (SUCCEEDED(::SafeArrayAccessData(array, &bytes))) {
      std::copy(block->begin(), block->end(), static_cast<std::uint8_t*>(bytes));
      ::SafeArrayUnaccessData(array);
    }
    const HRESULT put = instance->Put(L"IOBytes", 0, &value.value, CIM_UINT8 | CIM_FLAG_ARRAY);
    g_connection.services->PutInstance(instance.get(), WBEM_FLAG_UPDATE_ONLY, nullptr, nullptr);
    if (FAILED(put)) return static_cast<int>(put);
  }
  return 1;
}

}  // namespace tessel::wmi
