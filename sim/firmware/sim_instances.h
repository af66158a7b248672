// The instances that the simulated firmware's queries yield, and their enumerator.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <wbemidl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/firmware/com_object.h"
#include "winui/com_ptr.h"

namespace tessel::sim {

// Answered only by the stand-in's own instances: PutInstance tells them from Wine's by it.
struct ISimInstance : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE WrittenBack(LONG flags) = 0;

 protected:
  ~ISimInstance() = default;
};

}  // namespace tessel::sim

__CRT_UUID_DECL(tessel::sim::ISimInstance, 0x7d3f0a52, 0x6c1b, 0x4e8a, 0x9b, 0x44, 0x2a, 0x61, 0xd0, 0xc5, 0xe7, 0x13)

namespace tessel::sim {

// Every IWbemClassObject method the firmware's callers never use answers WBEM_E_NOT_SUPPORTED.
class InstanceBase : public ComObject<IWbemClassObject, ISimInstance> {
 public:
  HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override;
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override;
  HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override;
  HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override;
  HRESULT STDMETHODCALLTYPE EndEnumeration() override;
  HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override;
  HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override;
  HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override;
  HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override;
  HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) override;
  HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override;
  HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override;
  HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) override;
  HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) override;
  HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override;
  HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) override;
  HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override;
  HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override;
  HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override;
};

// Instance `index` of WMIACPI_IO: takes 64-byte command blocks through IOBytes and logs them. Put only
// sets the local copy, as a real instance object does; the firmware gets the block when the instance is
// written back.
class AcpiInstance final : public InstanceBase {
 public:
  explicit AcpiInstance(int index) : m_index(index) {}
  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) override;
  HRESULT STDMETHODCALLTYPE Put(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE type) override;
  HRESULT STDMETHODCALLTYPE WrittenBack(LONG flags) override;

 private:
  int m_index;
  std::array<std::uint8_t, 64> m_block{};                 // what the firmware got last
  std::optional<std::array<std::uint8_t, 64>> m_pending;  // set by Put, not yet written back
};

// The one MSSmBios_RawSMBiosTables instance: SMBiosData is the bytes of the table file.
class SmbiosInstance final : public InstanceBase {
 public:
  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) override;
  HRESULT STDMETHODCALLTYPE Put(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE type) override;
  HRESULT STDMETHODCALLTYPE WrittenBack(LONG flags) override;
};

// Forward-only enumerator over instances made when the query ran. With a refusal, Next answers it and
// hands out nothing, as a provider that refuses the caller does.
class InstanceEnumerator final : public ComObject<IEnumWbemClassObject> {
 public:
  explicit InstanceEnumerator(std::vector<winui::com_ptr<IWbemClassObject>> instances, std::string className = {},
                              std::optional<HRESULT> refusal = std::nullopt)
      : m_instances(std::move(instances)), m_className(std::move(className)), m_refusal(refusal) {}
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override;
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG count, IWbemObjectSink* sink) override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject** copy) override;
  HRESULT STDMETHODCALLTYPE Skip(LONG timeout, ULONG count) override;

 private:
  std::vector<winui::com_ptr<IWbemClassObject>> m_instances;
  std::string m_className;
  std::optional<HRESULT> m_refusal;
  std::size_t m_next = 0;
};

}  // namespace tessel::sim
