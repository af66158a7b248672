#include "monitor/device_table.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace huxel {
namespace {

template <std::size_t N>
void CopyText(std::array<wchar_t, N>& to, std::wstring_view from) {
  to.fill(L'\0');
  std::copy_n(from.begin(), std::min(from.size(), N - 1), to.begin());
}

std::optional<int> HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return std::nullopt;
}

bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

}  // namespace

DeviceAddResult DeviceTable::Add(std::wstring_view name, std::wstring_view vidText, std::wstring_view pidText) {
  if (m_deviceCount >= static_cast<std::int32_t>(kDeviceTableCapacity)) return DeviceAddResult::TableFull;
  if (name.size() >= kDeviceNameCapacity) return DeviceAddResult::NameTooLong;
  if (vidText.size() >= kDeviceIdTextCapacity || pidText.size() >= kDeviceIdTextCapacity) {
    return DeviceAddResult::IdTooLong;
  }
  DeviceEntry& entry = m_entries[static_cast<std::size_t>(m_deviceCount)];
  CopyText(entry.name, name);
  CopyText(entry.vidText, vidText);
  CopyText(entry.pidText, pidText);
  // Read back from the stored texts, so a character that ends a C string ends the number too.
  entry.vid = ParseHexNumber(entry.VidText());
  entry.pid = ParseHexNumber(entry.PidText());
  ++m_deviceCount;
  return DeviceAddResult::Added;
}

bool DeviceTable::Del(std::size_t index) {
  const auto count = static_cast<std::size_t>(m_deviceCount);
  if (index >= count) return false;
  std::move(m_entries.begin() + static_cast<std::ptrdiff_t>(index) + 1,
            m_entries.begin() + static_cast<std::ptrdiff_t>(count),
            m_entries.begin() + static_cast<std::ptrdiff_t>(index));
  m_entries[count - 1] = DeviceEntry{};
  --m_deviceCount;
  return true;
}

std::int32_t ParseHexNumber(std::wstring_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
  // "0x" counts as a prefix only when a digit follows; otherwise the "0" is the number.
  if (at + 2 < text.size() && text[at] == L'0' && (text[at + 1] == L'x' || text[at + 1] == L'X') &&
      HexDigit(text[at + 2])) {
    at += 2;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    const auto digit = HexDigit(text[at]);
    if (!digit) break;
    value = std::min<std::int64_t>(value * 16 + *digit, kMax + 1);
  }
  if (negative) return static_cast<std::int32_t>(-std::min(value, kMax + 1));
  return static_cast<std::int32_t>(std::min(value, kMax));
}

}  // namespace huxel
