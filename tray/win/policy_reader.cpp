#include "tray/win/policy_reader.h"

#include <windows.h>

#include <array>

namespace tessel {
namespace {

// One value of the policy key, with its type; any read failure but a missing value reads as Other, so
// that it is reported and ignored rather than taken for "not configured".
PolicyValue ReadValue(HKEY key, const wchar_t* name) {
  PolicyValue value;
  DWORD type = REG_NONE;
  std::array<BYTE, (kMaxSupportUrlLength + 2) * sizeof(wchar_t)> data{};
  DWORD size = static_cast<DWORD>(data.size());
  const LSTATUS status = ::RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
  if (status == ERROR_FILE_NOT_FOUND) return value;
  if (status == ERROR_MORE_DATA && type == REG_SZ) {
    // Longer than any address that may be set: too long, whatever it says.
    value.kind = PolicyValue::Kind::String;
    value.text.assign(kMaxSupportUrlLength + 1, L'?');
    return value;
  }
  value.kind = PolicyValue::Kind::Other;
  if (status != ERROR_SUCCESS) return value;
  if (type == REG_DWORD && size == sizeof(DWORD)) {
    value.kind = PolicyValue::Kind::Dword;
    value.number = static_cast<std::uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16)) |
                   (static_cast<std::uint32_t>(data[3]) << 24);
  } else if (type == REG_SZ) {
    value.kind = PolicyValue::Kind::String;
    const auto* text = reinterpret_cast<const wchar_t*>(data.data());
    std::size_t length = size / sizeof(wchar_t);
    while (length > 0 && text[length - 1] == L'\0') --length;  // the stored terminator, if any
    value.text.assign(text, length);
  }
  return value;
}

}  // namespace

PolicyValues PolicyReader::ReadPolicy() {
  PolicyValues values;
  HKEY key = nullptr;
  const LSTATUS opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_QUERY_VALUE, &key);
  // No key (nor a parent of it): nothing configured. A key that is there but refuses us (a changed
  // right, for one) says nothing about the values, which stay as they were.
  if (opened == ERROR_FILE_NOT_FOUND) return values;
  if (opened != ERROR_SUCCESS) {
    values.keyError = static_cast<std::uint32_t>(opened);
    return values;
  }
  values.fnKeyMode = ReadValue(key, kPolicyFnKeyMode);
  values.showFirmwareErrors = ReadValue(key, kPolicyShowFirmwareErrors);
  values.supportUrl = ReadValue(key, kPolicySupportUrl);
  ::RegCloseKey(key);
  return values;
}

}  // namespace tessel
