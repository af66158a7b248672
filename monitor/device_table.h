// The library-wide table of devices the monitor's device editor fills (the capture library turns it
// into mask requests). Fixed room as the entries are laid out: an entry that would not fit is refused,
// never cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace huxel {

inline constexpr std::size_t kDeviceTableCapacity = 20;
inline constexpr std::size_t kDeviceNameCapacity = 260;  // terminator included: 259 characters
inline constexpr std::size_t kDeviceIdTextCapacity = 5;  // terminator included: 4 characters

struct DeviceEntry {
  std::array<wchar_t, kDeviceNameCapacity> name{};
  std::array<wchar_t, kDeviceIdTextCapacity> vidText{};
  std::array<wchar_t, kDeviceIdTextCapacity> pidText{};
  std::int32_t vid = 0;
  std::int32_t pid = 0;

  std::wstring_view Name() const { return name.data(); }
  std::wstring_view VidText() const { return vidText.data(); }
  std::wstring_view PidText() const { return pidText.data(); }
};

enum class DeviceAddResult { Added, TableFull, NameTooLong, IdTooLong };

class DeviceTable {
 public:
  // Appends an entry with the texts as typed and their hexadecimal values. Refused, with the table
  // unchanged, when it holds 20 entries, the name has more than 259 characters or the VID or PID text
  // more than 4: a cut text would name another device.
  DeviceAddResult Add(std::wstring_view name, std::wstring_view vidText, std::wstring_view pidText);
  // Removes entry `index`; the entries after it move up one place. False when there is no such entry.
  bool Del(std::size_t index);

  std::int32_t DeviceCount() const { return m_deviceCount; }
  std::span<const DeviceEntry> Entries() const {
    return std::span<const DeviceEntry>(m_entries).first(static_cast<std::size_t>(m_deviceCount));
  }

 private:
  std::array<DeviceEntry, kDeviceTableCapacity> m_entries{};
  std::int32_t m_deviceCount = 0;
};

// A text read as the C library's wcstol with base 16 reads it: leading white space, a sign, an optional
// "0x" or "0X", then hexadecimal digits up to the first other character; 0 when there are none.
// Values beyond the 32-bit range saturate, as wcstol's do.
std::int32_t ParseHexNumber(std::wstring_view text);

}  // namespace huxel
