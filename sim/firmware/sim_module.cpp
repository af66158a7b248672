// The simulated firmware's COM server: registered in the test prefix as the WBEM locator's class,
// it serves ROOT\WMI itself and forwards every other namespace to Wine's own locator.
#include <windows.h>
// after windows.h, which they need
#include <olectl.h>
#include <wbemidl.h>

#include <array>
#include <string>

#include "sim/firmware/com_object.h"
#include "sim/firmware/sim_services.h"
#include "sim/firmware/sim_settings.h"
#include "winui/com_ptr.h"

namespace tessel::sim {
namespace {

constexpr wchar_t kLocatorKey[] = L"Software\\Classes\\CLSID\\{4590F811-1D3A-11D0-891F-00AA004B2E24}\\InprocServer32";
constexpr wchar_t kWineProvider[] = L"C:\\windows\\system32\\wbem\\wbemprox.dll";

HMODULE g_module = nullptr;

bool IsRootWmi(const BSTR name) {
  if (name == nullptr) return false;
  std::wstring text(name);
  for (const wchar_t* prefix : {L"\\\\.\\", L"//./"}) {
    if (text.rfind(prefix, 0) == 0) text.erase(0, 4);
  }
  for (auto& c : text) c = c == L'/' ? L'\\' : c;
  return ::CompareStringOrdinal(text.c_str(), -1, L"ROOT\\WMI", -1, TRUE) == CSTR_EQUAL;
}

class Locator final : public ComObject<IWbemLocator> {
 public:
  explicit Locator(winui::com_ptr<IWbemLocator> wine) : m_wine(std::move(wine)) {}
  ~Locator() override {
    if (LogReleases()) Log("release locator");
  }

  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR user, const BSTR password, const BSTR locale,
                                          LONG flags, const BSTR authority, IWbemContext* context,
                                          IWbemServices** services) override {
    if (!IsRootWmi(resource)) {
      return m_wine->ConnectServer(resource, user, password, locale, flags, authority, context, services);
    }
    if (services == nullptr) return Hr(WBEM_E_INVALID_PARAMETER);
    *services = nullptr;
    if (const auto failure = FailingConnect()) {
      Log("connect ROOT\\WMI failed " + HexResult(*failure));
      return *failure;
    }
    // Wine's own ROOT\WMI answers what the firmware does not serve.
    winui::com_ptr<IWbemServices> wine;
    if (FAILED(m_wine->ConnectServer(resource, user, password, locale, flags, authority, context, wine.put()))) {
      wine.reset();
    }
    Log("connect ROOT\\WMI");
    return HandOut(new Services(std::move(wine)), __uuidof(IWbemServices), reinterpret_cast<void**>(services));
  }

 private:
  winui::com_ptr<IWbemLocator> m_wine;
};

class LocatorFactory final : public ComObject<IClassFactory> {
 public:
  explicit LocatorFactory(winui::com_ptr<IClassFactory> wine) : m_wine(std::move(wine)) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    winui::com_ptr<IWbemLocator> wine;
    if (const HRESULT hr = m_wine->CreateInstance(nullptr, __uuidof(IWbemLocator), wine.put_void()); FAILED(hr)) {
      return hr;
    }
    return HandOut(new Locator(std::move(wine)), iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  winui::com_ptr<IClassFactory> m_wine;
};

// Wine's locator class factory. When Wine's provider cannot be loaded (switched off for a program
// through its DLL overrides) there is no WMI at all, as without the stand-in.
HRESULT WineLocatorFactory(winui::com_ptr<IClassFactory>& factory) {
  HMODULE provider = ::LoadLibraryW(kWineProvider);
  if (provider == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  const auto get =
      reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(::GetProcAddress(provider, "DllGetClassObject")));
  if (get == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  return get(CLSID_WbemLocator, IID_IClassFactory, factory.put_void());
}

LONG SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

HRESULT RegisterLocator(const std::wstring& server) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLocatorKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return SELFREG_E_CLASS;
  }
  // "Both": with "Apartment" or none, creating it from the multithreaded apartment fails.
  const bool ok =
      SetString(key, nullptr, server) == ERROR_SUCCESS && SetString(key, L"ThreadingModel", L"Both") == ERROR_SUCCESS;
  ::RegCloseKey(key);
  return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace
}  // namespace tessel::sim

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    tessel::sim::g_module = instance;
    ::DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_WbemLocator)) return CLASS_E_CLASSNOTAVAILABLE;
  winui::com_ptr<IClassFactory> wine;
  if (const HRESULT hr = tessel::sim::WineLocatorFactory(wine); FAILED(hr)) return hr;
  return tessel::sim::HandOut(new tessel::sim::LocatorFactory(std::move(wine)), iid, out);
}

// Wine's provider, loaded by us, stays loaded: simplest is to never unload either.
STDAPI DllCanUnloadNow() { return S_FALSE; }

STDAPI DllRegisterServer() {
  std::array<wchar_t, MAX_PATH> path{};
  if (::GetModuleFileNameW(tessel::sim::g_module, path.data(), MAX_PATH) == 0) return SELFREG_E_CLASS;
  return tessel::sim::RegisterLocator(path.data());
}

// Gives the locator's class back to Wine's provider.
STDAPI DllUnregisterServer() { return tessel::sim::RegisterLocator(tessel::sim::kWineProvider); }

}  // extern "C"
