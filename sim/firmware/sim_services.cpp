/*
 * Answers queries for two firmware classes with simulated instances and passes the other
 * IWbemServices calls to an optional Wine object. QueriedClass first sorts a query; a served one
 * must then pass the drop check and the configured failure before its instances go into an
 * enumerator, while an unserved one goes through Forward. An instance handed out here comes back
 * through PutInstance, which recognises it by its ISimInstance interface. ExecQuery and
 * PutInstance share the drop state, so a change noticed by one of them ends both for this object.
 */
#include "sim/firmware/sim_services.h"

#include <cwctype>
#include <string>
#include <vector>

#include "sim/firmware/sim_instances.h"
#include "sim/firmware/sim_settings.h"

namespace tessel::sim {
namespace {

// None also covers a null query and one without a FROM clause, so ExecQuery treats those as Wine's
// business.
enum class Served { None, AcpiIo, Smbios };

// The class of "SELECT * FROM NAME" in any case; None for every other class or query.
Served QueriedClass(const wchar_t* query) {
  if (query == nullptr) return Served::None;
  std::wstring upper(query);
  // With the whole query in capitals the keyword search and the name comparisons below can be
  // exact, so their literals must stay in capitals too.
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  const auto from = upper.find(L" FROM ");
  if (from == std::wstring::npos) return Served::None;
  // The 6 is the length of " FROM ". In "select * from WMIACPI_IO" the match is at 8, so the name
  // starts at 14 and, with no blank after it, runs to the end. Extra spaces before the name are
  // skipped.
  auto begin = upper.find_first_not_of(L' ', from + 6);
  if (begin == std::wstring::npos) return Served::None;
  const auto end = upper.find_first_of(L" \t", begin);
  const std::wstring name = upper.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
  if (name == L"WMIACPI_IO") return Served::AcpiIo;
  if (name == L"MSSMBIOS_RAWSMBIOSTABLES") return Served::Smbios;
  return Served::None;
}

// Calls the given member function on Wine's object. Without one it answers WBEM_E_NOT_SUPPORTED
// and leaves the caller's out parameters untouched. Arguments go by value, which suits these
// pointers and integers: a copied out pointer still refers to the caller's variable.
template <typename Method, typename... Args>
HRESULT Forward(const winui::com_ptr<IWbemServices>& wine, Method method, Args... args) {
  return wine ? (wine.get()->*method)(args...) : Hr(WBEM_E_NOT_SUPPORTED);
}

}  // namespace

// A drop value already set at this moment becomes the baseline, so only a later change drops the
// object. That is how a new connection works while the setting is still in place.
Services::Services(winui::com_ptr<IWbemServices> wine) : m_wine(std::move(wine)), m_dropMark(DropMark()) {}

// Members are destroyed after this body, so the line is logged before m_wine gives up its
// reference.
Services::~Services() {
  if (LogReleases()) Log("release services");
}

HRESULT Services::ExecQuery(const BSTR language, const BSTR query, LONG flags, IWbemContext* context,
                            IEnumWbemClassObject** result) {
  const Served served = QueriedClass(query);
  if (served == Served::None) {
    // No log line here: query lines are written only for the two served classes.
    if (Dropped()) return RPC_E_DISCONNECTED;
    return Forward(m_wine, &IWbemServices::ExecQuery, language, query, flags, context, result);
  }
  // The null check has to come before the write. Clearing the pointer now means that the failures
  // below leave the caller with null instead of an old value.
  if (result == nullptr) return Hr(WBEM_E_INVALID_PARAMETER);
  *result = nullptr;
  const std::string name = served == Served::AcpiIo ? "WMIACPI_IO" : "MSSmBios_RawSMBiosTables";
  // Tested before the configured failure, so with both in effect the caller gets
  // RPC_E_DISCONNECTED.
  if (Dropped()) {
    Log("query " + name + " failed " + HexResult(RPC_E_DISCONNECTED) + " dropped");
    return RPC_E_DISCONNECTED;
  }
  if (const auto failure = FailingQuery()) {
    Log("query " + name + " failed " + HexResult(*failure));
    return *failure;
  }
  Log("query " + name);
  std::vector<winui::com_ptr<IWbemClassObject>> instances;
  if (served == Served::AcpiIo) {
    // A count of 0 leaves the vector empty, and the query still goes on to hand out an enumerator.
    for (int index = 0; index < AcpiInstanceCount(); ++index) instances.emplace_back().reset(new AcpiInstance(index));
  } else {
    instances.emplace_back().reset(new SmbiosInstance());
  }
  // Widening character by character is correct because both names are plain ASCII. A refusal
  // looked up here does not fail the query; it travels with the enumerator.
  const std::wstring wideName(name.begin(), name.end());
  return HandOut(new InstanceEnumerator(std::move(instances), name, RefusedEnumeration(wideName)),
                 __uuidof(IEnumWbemClassObject), reinterpret_cast<void**>(result));
}

HRESULT Services::PutInstance(IWbemClassObject* instance, LONG flags, IWbemContext* context, IWbemCallResult** result) {
  if (Dropped()) {
    Log("putinstance failed " + HexResult(RPC_E_DISCONNECTED) + " dropped");
    return RPC_E_DISCONNECTED;
  }
  winui::com_ptr<ISimInstance> ours;
  // A null instance, or one that does not answer ISimInstance, falls through to Wine. The smart
  // pointer keeps the reference that QueryInterface added until the method returns.
  if (instance != nullptr && SUCCEEDED(instance->QueryInterface(__uuidof(ISimInstance), ours.put_void()))) {
    // The write-back finishes within this call, so there is no call result object to give out,
    // whether or not it is refused.
    if (result != nullptr) *result = nullptr;
    return ours->WrittenBack(flags);
  }
  return Forward(m_wine, &IWbemServices::PutInstance, instance, flags, context, result);
}

// Made with mark "1", an object whose next check reads "2" is dropped, and setting "1" again does
// not revive it, since the latched flag stops further reads. Removing the setting counts as a
// change too, because a missing one reads as empty.
bool Services::Dropped() {
  if (!m_bDropped && DropMark() != m_dropMark) m_bDropped = true;
  return m_bDropped;
}

// From here to ExecMethodAsync the calls pass straight to Wine's object, without a look at the
// class or the drop state. ExecQueryAsync on WMIACPI_IO, for example, is forwarded too.
HRESULT Services::OpenNamespace(const BSTR a, LONG b, IWbemContext* c, IWbemServices** d, IWbemCallResult** e) {
  return Forward(m_wine, &IWbemServices::OpenNamespace, a, b, c, d, e);
}
HRESULT Services::CancelAsyncCall(IWbemObjectSink* a) { return Forward(m_wine, &IWbemServices::CancelAsyncCall, a); }
HRESULT Services::QueryObjectSink(LONG a, IWbemObjectSink** b) {
  return Forward(m_wine, &IWbemServices::QueryObjectSink, a, b);
}
HRESULT Services::GetObject(const BSTR a, LONG b, IWbemContext* c, IWbemClassObject** d, IWbemCallResult** e) {
  return Forward(m_wine, &IWbemServices::GetObject, a, b, c, d, e);
}
HRESULT Services::GetObjectAsync(const BSTR a, LONG b, IWbemContext* c, IWbemObjectSink* d) {
  return Forward(m_wine, &IWbemServices::GetObjectAsync, a, b, c, d);
}
HRESULT Services::PutClass(IWbemClassObject* a, LONG b, IWbemContext* c, IWbemCallResult** d) {
  return Forward(m_wine, &IWbemServices::PutClass, a, b, c, d);
}
HRESULT Services::PutClassAsync(IWbemClassObject* a, LONG b, IWbemContext* c, IWbemObjectSink* d) {
  return Forward(m_wine, &IWbemServices::PutClassAsync, a, b, c, d);
}
HRESULT Services::DeleteClass(const BSTR a, LONG b, IWbemContext* c, IWbemCallResult** d) {
  return Forward(m_wine, &IWbemServices::DeleteClass, a, b, c, d);
}
HRESULT Services::DeleteClassAsync(const BSTR a, LONG b, IWbemContext* c, IWbemObjectSink* d) {
  return Forward(m_wine, &IWbemServices::DeleteClassAsync, a, b, c, d);
}
HRESULT Services::CreateClassEnum(const BSTR a, LONG b, IWbemContext* c, IEnumWbemClassObject** d) {
  return Forward(m_wine, &IWbemServices::CreateClassEnum, a, b, c, d);
}
HRESULT Services::CreateClassEnumAsync(const BSTR a, LONG b, IWbemContext* c, IWbemObjectSink* d) {
  return Forward(m_wine, &IWbemServices::CreateClassEnumAsync, a, b, c, d);
}
HRESULT Services::PutInstanceAsync(IWbemClassObject* a, LONG b, IWbemContext* c, IWbemObjectSink* d) {
  return Forward(m_wine, &IWbemServices::PutInstanceAsync, a, b, c, d);
}
HRESULT Services::DeleteInstance(const BSTR a, LONG b, IWbemContext* c, IWbemCallResult** d) {
  return Forward(m_wine, &IWbemServices::DeleteInstance, a, b, c, d);
}
HRESULT Services::DeleteInstanceAsync(const BSTR a, LONG b, IWbemContext* c, IWbemObjectSink* d) {
  return Forward(m_wine, &IWbemServices::DeleteInstanceAsync, a, b, c, d);
}
HRESULT Services::CreateInstanceEnum(const BSTR a, LONG b, IWbemContext* c, IEnumWbemClassObject** d) {
  return Forward(m_wine, &IWbemServices::CreateInstanceEnum, a, b, c, d);
}
HRESULT Services::CreateInstanceEnumAsync(const BSTR a, LONG b, IWbemContext* c, IWbemObjectSink* d) {
  return Forward(m_wine, &IWbemServices::CreateInstanceEnumAsync, a, b, c, d);
}
HRESULT Services::ExecQueryAsync(const BSTR a, const BSTR b, LONG c, IWbemContext* d, IWbemObjectSink* e) {
  return Forward(m_wine, &IWbemServices::ExecQueryAsync, a, b, c, d, e);
}
HRESULT Services::ExecNotificationQuery(const BSTR a, const BSTR b, LONG c, IWbemContext* d, IEnumWbemClassObject** e) {
  return Forward(m_wine, &IWbemServices::ExecNotificationQuery, a, b, c, d, e);
}
HRESULT Services::ExecNotificationQueryAsync(const BSTR a, const BSTR b, LONG c, IWbemContext* d, IWbemObjectSink* e) {
  return Forward(m_wine, &IWbemServices::ExecNotificationQueryAsync, a, b, c, d, e);
}
HRESULT Services::ExecMethod(const BSTR a, const BSTR b, LONG c, IWbemContext* d, IWbemClassObject* e,
                             IWbemClassObject** f, IWbemCallResult** g) {
  return Forward(m_wine, &IWbemServices::ExecMethod, a, b, c, d, e, f, g);
}
HRESULT Services::ExecMethodAsync(const BSTR a, const BSTR b, LONG c, IWbemContext* d, IWbemClassObject* e,
                                  IWbemObjectSink* f) {
  return Forward(m_wine, &IWbemServices::ExecMethodAsync, a, b, c, d, e, f);
}

// Gives fixed values that do not depend on an earlier SetBlanket. Each out pointer may be null and
// is then skipped, as callers may ask for just some of the values.
HRESULT Services::QueryBlanket(IUnknown*, DWORD* authentication, DWORD* authorization, OLECHAR** principal,
                               DWORD* level, DWORD* impersonation, void** identity, DWORD* capabilities) {
  if (authentication != nullptr) *authentication = RPC_C_AUTHN_WINNT;
  if (authorization != nullptr) *authorization = RPC_C_AUTHZ_NONE;
  if (principal != nullptr) *principal = nullptr;
  if (level != nullptr) *level = RPC_C_AUTHN_LEVEL_CALL;
  if (impersonation != nullptr) *impersonation = RPC_C_IMP_LEVEL_IMPERSONATE;
  if (identity != nullptr) *identity = nullptr;
  if (capabilities != nullptr) *capabilities = EOAC_NONE;
  return S_OK;
}

// Accepts whatever blanket is asked for and stores nothing, unless a failure is configured.
HRESULT Services::SetBlanket(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD) {
  if (const auto failure = FailingBlanket()) {
    Log("blanket failed " + HexResult(*failure));
    return *failure;
  }
  return S_OK;
}

HRESULT Services::CopyProxy(IUnknown*, IUnknown**) { return E_NOTIMPL; }

}  // namespace tessel::sim
