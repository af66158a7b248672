// The capture library's configuration file "Huxel.ini" next to the library: where it is, the one switch
// read from it (whether the monitor is shown) and the two rewrites the monitor makes. The file is
// reached through a small profile port; the Win32 adapter uses the private-profile functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/base64.h"
#include "monitor/device_table.h"

namespace huxel {

inline constexpr wchar_t kConfigFileName[] = L"Huxel.ini";
inline constexpr wchar_t kConfigSection[] = L"Setup";
inline constexpr wchar_t kConfigKeyMonitor[] = L"TPMX";
inline constexpr wchar_t kConfigKeyDataPrefix[] = L"Data";
inline constexpr wchar_t kConfigKeyUsage[] = L"RegUP";

// The path buffer of the profile functions, terminator included.
inline constexpr std::size_t kIniPathCapacity = 260;
// The longest plain text whose double encoding fits the encoder's buffer: 72 bytes, 96 characters,
// 192 bytes, 256 characters.
inline constexpr std::size_t kConfigValueMaxChars = 36;

// The library module's folder (its full file name cut at the last backslash) and "\Huxel.ini". None
// when the name has no backslash, or when the result would not fit 260 characters with its terminator:
// a cut path would name another file, so a library that deep reads no configuration and writes none.
std::optional<std::wstring> IniPath(std::wstring_view modulePath);

class ProfilePort {
 public:
  virtual ~ProfilePort() = default;
  // The key's value read as an integer; `fallback` when the file, section or key is missing.
  virtual std::int32_t ReadInt(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                               std::int32_t fallback) = 0;
  virtual bool WriteString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                           const std::wstring& value) = 0;
  // False also when there was no file: the section's erasure then finds none either.
  virtual bool RemoveFile(const std::wstring& file) = 0;
  virtual bool EraseSection(const std::wstring& file, const wchar_t* section) = 0;
  // The system's error code of the call that just failed.
  virtual std::uint32_t LastError() = 0;
};

// "TPMX" of section "Setup", 0 when there is no file, no key, or no usable path.
std::int32_t ReadMonitorSwitch(ProfilePort& profile, const std::optional<std::wstring>& iniPath);

// The plain text's UTF-16LE bytes base-64 encoded, that text's UTF-16LE bytes encoded again. None for a
// text of more than 36 characters (the encoder has no room for it) or when the encoder fails.
std::optional<std::wstring> EncodeConfigValue(CBase64& encoder, std::wstring_view plain);

// Why a rewrite stopped: the system's error code of the file function that failed.
struct ConfigWriteFailure {
  std::uint32_t systemError = 0;
  bool operator==(const ConfigWriteFailure&) const = default;
};
using ConfigWriteResult = std::optional<ConfigWriteFailure>;

// The monitor's two rewrites. A file that cannot be deleted is recovered by erasing its section; when
// that fails too, or a key cannot be written, the rewrite stops there and says why (the file is then
// not what the dialog shows, and further writes would fail alike). A value whose plain text is over
// 36 characters is not written: its key is left out rather than stored cut, which is no failure.
class CaptureConfigWriter {
 public:
  CaptureConfigWriter(ProfilePort& profile, CBase64& encoder) : m_profile(profile), m_encoder(encoder) {}

  // "OK": a new file with "TPMX"="1" when the box is checked, "Data<i>" per device entry and "RegUP".
  ConfigWriteResult Rewrite(const std::wstring& iniPath, bool monitorChecked, const DeviceTable& devices,
                            std::wstring_view usagePage, std::wstring_view usage);
  // "Modify": only "RegUP", into the file as it is.
  ConfigWriteResult WriteUsage(const std::wstring& iniPath, std::wstring_view usagePage, std::wstring_view usage);

 private:
  ConfigWriteResult WriteEncoded(const std::wstring& iniPath, const std::wstring& key, std::wstring_view plain);

  ProfilePort& m_profile;
  CBase64& m_encoder;
};

}  // namespace huxel
