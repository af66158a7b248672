/*
 * Serves two kinds of in-memory WMI instance and the enumerator that hands them out. A command
 * block travels in two steps: Put checks it and parks it on the instance, and WrittenBack later
 * commits and logs it, so a block that is never written back never reaches the log as accepted.
 * Either step can be turned down by a refusal looked up at that moment, which leaves the state as
 * it was. The table instance is read-only and loads its bytes from a file on each read.
 */
#include "sim/firmware/sim_instances.h"

#include <algorithm>
#include <string>

#include "sim/firmware/sim_settings.h"

namespace tessel::sim {
namespace {

constexpr CIMTYPE kByteArrayType = CIM_UINT8 | CIM_FLAG_ARRAY;  // 0x2011, as the firmware declares IOBytes

// Ignores case, as WMI property names do. A null name matches nothing, so callers need no null
// check of their own.
bool SameName(LPCWSTR name, LPCWSTR expected) {
  return name != nullptr && ::CompareStringOrdinal(name, -1, expected, -1, TRUE) == CSTR_EQUAL;
}

// The BSTR belongs to the caller, who frees it with VariantClear. If the allocation fails, the
// variant is a VT_BSTR holding null, which VariantClear accepts.
HRESULT StringValue(const wchar_t* text, VARIANT* value, CIMTYPE* type) {
  value->vt = VT_BSTR;
  value->bstrVal = ::SysAllocString(text);
  if (type != nullptr) *type = CIM_STRING;
  return value->bstrVal != nullptr ? S_OK : Hr(WBEM_E_OUT_OF_MEMORY);
}

// Copies the bytes into a new SAFEARRAY whose ownership passes to the variant. Empty input gives
// an array of zero elements, not a null variant.
HRESULT ByteArrayValue(std::span<const std::uint8_t> bytes, VARIANT* value, CIMTYPE* type) {
  SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (array == nullptr) return Hr(WBEM_E_OUT_OF_MEMORY);
  void* data = nullptr;
  if (!bytes.empty() && SUCCEEDED(::SafeArrayAccessData(array, &data))) {
    std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(data));
    ::SafeArrayUnaccessData(array);
  }
  value->vt = VT_ARRAY | VT_UI1;
  value->parray = array;
  if (type != nullptr) *type = kByteArrayType;
  return WBEM_S_NO_ERROR;
}

// Why a Put of IOBytes is not a command block the firmware takes; null when it is one.
const char* InvalidBlock(LONG flags, const VARIANT* value, CIMTYPE type) {
  if (flags != 0) return "flags";
  if (type != kByteArrayType) return "cim-type";
  // Must come before the SafeArray calls below: only this type tag makes parray the valid member
  // of the variant's union.
  if (value == nullptr || value->vt != (VT_ARRAY | VT_UI1) || value->parray == nullptr) return "variant-type";
  if (::SafeArrayGetDim(value->parray) != 1) return "dimensions";
  LONG lower = 0;
  LONG upper = 0;
  ::SafeArrayGetLBound(value->parray, 1, &lower);
  ::SafeArrayGetUBound(value->parray, 1, &upper);
  if (lower != 0) return "lower-bound";
  // Bounds are inclusive, so 0 to 63 means 64 elements. Put relies on this when it copies 64 bytes
  // without checking the length again.
  if (upper != 63) return "size";
  return nullptr;
}

using Block = std::array<std::uint8_t, 64>;

// Whether a refusal as told concerns this instance and this block (none: a write-back with no new block).
bool Refuses(const PutRefusal& refusal, int instance, const std::optional<Block>& block) {
  // Byte 2 of the block is compared with the refusal's command. With instance 0 and command 0x10,
  // a block holding 0x10 at offset 2 is refused on instance 0 but not on instance 1. A refusal
  // without a command matches whatever the block holds, even none; one with a command never
  // matches when there is no block.
  return refusal.instance == instance && (!refusal.command || (block && *refusal.command == (*block)[2]));
}

// The result counts only when ok is true: after a failed or short read the vector may already have
// its full size.
std::vector<std::uint8_t> ReadWholeFile(const std::wstring& path, bool& ok) {
  std::vector<std::uint8_t> bytes;
  ok = false;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size{};
  // Files of 16 MiB (16,777,216 bytes) or more are rejected before anything is allocated, which
  // also keeps the size within the DWORD that ReadFile takes.
  if (::GetFileSizeEx(file, &size) && size.QuadPart < (16 << 20)) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file counts as success and skips ReadFile.
    ok = bytes.empty() ||
         (::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
  }
  ::CloseHandle(file);
  return bytes;
}

}  // namespace

// These stubs leave their out parameters untouched, so a caller has to look at the HRESULT before
// using them.
HRESULT InstanceBase::GetQualifierSet(IWbemQualifierSet**) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::Delete(LPCWSTR) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::BeginEnumeration(LONG) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::EndEnumeration() { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::Clone(IWbemClassObject**) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::GetObjectText(LONG, BSTR*) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::SpawnDerivedClass(LONG, IWbemClassObject**) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::SpawnInstance(LONG, IWbemClassObject**) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::CompareTo(LONG, IWbemClassObject*) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::GetPropertyOrigin(LPCWSTR, BSTR*) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::InheritsFrom(LPCWSTR) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) {
  return Hr(WBEM_E_NOT_SUPPORTED);
}
HRESULT InstanceBase::PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) {
  return Hr(WBEM_E_NOT_SUPPORTED);
}
HRESULT InstanceBase::DeleteMethod(LPCWSTR) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::BeginMethodEnumeration(LONG) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) {
  return Hr(WBEM_E_NOT_SUPPORTED);
}
HRESULT InstanceBase::EndMethodEnumeration() { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceBase::GetMethodOrigin(LPCWSTR, BSTR*) { return Hr(WBEM_E_NOT_SUPPORTED); }

HRESULT AcpiInstance::Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) {
  if (value == nullptr) return Hr(WBEM_E_INVALID_PARAMETER);
  ::VariantInit(value);
  if (flavor != nullptr) *flavor = 0;
  if (SameName(name, L"__CLASS")) return StringValue(L"WMIACPI_IO", value, type);
  // A block that was Put but not yet written back is what the caller reads; otherwise it is the
  // last committed one, all zeros at first. The temporary from value_or lives until the call
  // returns, long enough for the span to be copied.
  if (SameName(name, L"IOBytes")) return ByteArrayValue(m_pending.value_or(m_block), value, type);
  return Hr(WBEM_E_NOT_FOUND);
}

HRESULT AcpiInstance::Put(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE type) {
  const std::string who = std::to_string(m_index);
  if (!SameName(name, L"IOBytes")) {
    Log("reject " + who + " property " + (name != nullptr ? Narrow(name) : std::string("(null)")));
    return Hr(WBEM_E_NOT_FOUND);
  }
  if (const char* why = InvalidBlock(flags, value, type)) {
    Log("reject " + who + " " + why);
    return Hr(WBEM_E_TYPE_MISMATCH);
  }
  std::array<std::uint8_t, 64> block{};
  void* data = nullptr;
  if (FAILED(::SafeArrayAccessData(value->parray, &data))) return Hr(WBEM_E_FAILED);
  // Copied to a local so that the caller's array is unlocked before the refusal check and the
  // logging.
  std::copy_n(static_cast<const std::uint8_t*>(data), block.size(), block.begin());
  ::SafeArrayUnaccessData(value->parray);

  // Checked before m_pending is set: a refused block leaves an earlier parked one in place.
  if (const auto refusal = RefusedPut(); refusal && Refuses(*refusal, m_index, block)) {
    Log("refuse " + who + " " + HexResult(refusal->result) + " " + HexBytes(block));
    return refusal->result;
  }
  // A second Put before the write-back replaces the first, which then never shows up as a "put"
  // line.
  m_pending = block;
  return WBEM_S_NO_ERROR;
}

HRESULT AcpiInstance::WrittenBack(LONG flags) {
  const std::string who = std::to_string(m_index);
  const std::string writtenBack = "putinstance " + who + " flags=" + std::to_string(flags);
  // A refusal returns before m_pending is reset, so the same block is tried again on the next
  // write-back.
  if (const auto refusal = RefusedWriteBack(); refusal && Refuses(*refusal, m_index, m_pending)) {
    if (m_pending) Log("refuse " + who + " " + HexResult(refusal->result) + " " + HexBytes(*m_pending));
    Log(writtenBack + " refused " + HexResult(refusal->result));
    return refusal->result;
  }
  // With a parked block the log gets "put" and then "putinstance"; a write-back without a new Put
  // logs only "putinstance" and keeps m_block.
  if (m_pending) {
    m_block = *m_pending;
    m_pending.reset();
    Log("put " + who + " " + HexBytes(m_block));
  }
  Log(writtenBack);
  return WBEM_S_NO_ERROR;
}

HRESULT SmbiosInstance::Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE* type, LONG* flavor) {
  if (value == nullptr) return Hr(WBEM_E_INVALID_PARAMETER);
  ::VariantInit(value);
  if (flavor != nullptr) *flavor = 0;
  if (SameName(name, L"__CLASS")) return StringValue(L"MSSmBios_RawSMBiosTables", value, type);
  if (!SameName(name, L"SMBiosData")) return Hr(WBEM_E_NOT_FOUND);
  // Reached only for SMBiosData, so asking for the class name works even when the file cannot be
  // read.
  const std::wstring path = SmbiosPath();
  bool ok = false;
  const auto bytes = ReadWholeFile(path, ok);
  if (!ok) {
    Log("smbios " + Narrow(path) + " unreadable");
    return Hr(WBEM_E_FAILED);
  }
  Log("smbios " + std::to_string(bytes.size()) + " bytes");
  return ByteArrayValue(bytes, value, type);
}

HRESULT SmbiosInstance::Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) { return Hr(WBEM_E_READ_ONLY); }
HRESULT SmbiosInstance::WrittenBack(LONG) { return Hr(WBEM_E_ACCESS_DENIED); }

HRESULT InstanceEnumerator::Reset() {
  m_next = 0;
  return WBEM_S_NO_ERROR;
}

HRESULT InstanceEnumerator::Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) {
  if (objects == nullptr || returned == nullptr) return Hr(WBEM_E_INVALID_PARAMETER);
  *returned = 0;
  // The refusal holds for every call: Reset rewinds the position but does not lift it.
  if (m_refusal) {
    Log("enumerate " + m_className + " refused " + HexResult(*m_refusal));
    return *m_refusal;
  }
  while (*returned < count && m_next < m_instances.size()) {
    IWbemClassObject* instance = m_instances[m_next++].get();
    // This reference is the caller's to release; the vector keeps its own, so Reset can hand out
    // the same objects again.
    instance->AddRef();
    objects[(*returned)++] = instance;
  }
  // With three instances and a count of 2, the first call returns two and WBEM_S_NO_ERROR, the
  // second returns one and WBEM_S_FALSE. Slots past the returned number are not written.
  return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
}

HRESULT InstanceEnumerator::NextAsync(ULONG, IWbemObjectSink*) { return Hr(WBEM_E_NOT_SUPPORTED); }
HRESULT InstanceEnumerator::Clone(IEnumWbemClassObject**) { return Hr(WBEM_E_NOT_SUPPORTED); }

HRESULT InstanceEnumerator::Skip(LONG, ULONG count) {
  // Stops at the end: from position 1 of 3, skipping 5 lands on 3, and the next Next yields
  // nothing.
  m_next = std::min(m_instances.size(), m_next + count);
  return m_next < m_instances.size() ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
}

}  // namespace tessel::sim
