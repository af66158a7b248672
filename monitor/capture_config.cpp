#include "monitor/capture_config.h"

#include <array>
#include <vector>

namespace huxel {
namespace {

// UTF-16LE bytes, two per character, no terminator. wchar_t is UTF-16 on Windows; a wider wchar_t (the
// native build) is written as UTF-16 too, so both builds store the same bytes.
std::vector<std::uint8_t> Utf16LeBytes(std::wstring_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  const auto unit = [&bytes](std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  };
  for (const wchar_t c : text) {
    // The check takes wchar_t (a UTF-16 or UTF-32 unit, never negative here) for a signed char.
    const auto code = static_cast<std::uint32_t>(c);  // NOLINT(bugprone-signed-char-misuse)
    if (code > 0xFFFF) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
  }
  return bytes;
}

// The texts separated by commas, as "%s,%s" and "%s,%s,%s" give them.
std::wstring Joined(std::initializer_list<std::wstring_view> parts) {
  std::wstring text;
  bool first = true;
  for (const std::wstring_view part : parts) {
    if (!first) text += L',';
    text += part;
    first = false;
  }
  return text;
}

}  // namespace

std::optional<std::wstring> IniPath(std::wstring_view modulePath) {
  const std::size_t cut = modulePath.rfind(L'\\');
  if (cut == std::wstring_view::npos) return std::nullopt;
  std::wstring path(modulePath.substr(0, cut));
  path += L'\\';
  path += kConfigFileName;
  if (path.size() >= kIniPathCapacity) return std::nullopt;
  return path;
}

std::int32_t ReadMonitorSwitch(ProfilePort& profile, const std::optional<std::wstring>& iniPath) {
  if (!iniPath) return 0;
  return profile.ReadInt(*iniPath, kConfigSection, kConfigKeyMonitor, 0);
}

std::optional<std::wstring> EncodeConfigValue(CBase64& encoder, std::wstring_view plain) {
  const std::vector<std::uint8_t> plainBytes = Utf16LeBytes(plain);
  if (plainBytes.size() > kConfigValueMaxChars * 2) return std::nullopt;
  std::array<wchar_t, kBase64OutputCapacity> first{};
  const std::size_t firstLength = encoder.Encode(plainBytes, first);
  if (firstLength == 0 && !plainBytes.empty()) return std::nullopt;
  std::array<wchar_t, kBase64OutputCapacity> second{};
  const std::size_t secondLength = encoder.Encode(Utf16LeBytes(std::wstring_view(first.data(), firstLength)), second);
  if (secondLength == 0 && firstLength != 0) return std::nullopt;
  return std::wstring(second.data(), secondLength);
}

ConfigWriteResult CaptureConfigWriter::Rewrite(const std::wstring& iniPath, bool monitorChecked,
                                               const DeviceTable& devices, std::wstring_view usagePage,
                                               std::wstring_view usage) {
  // A file that cannot be deleted would keep an old "TPMX" and stale "Data" keys: the section goes too.
  if (!m_profile.RemoveFile(iniPath) && !m_profile.EraseSection(iniPath, kConfigSection)) {
    return ConfigWriteFailure{m_profile.LastError()};
  }
  if (monitorChecked && !m_profile.WriteString(iniPath, kConfigSection, kConfigKeyMonitor, L"1")) {
    return ConfigWriteFailure{m_profile.LastError()};
  }
  const auto entries = devices.Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto failure = WriteEncoded(iniPath, kConfigKeyDataPrefix + std::to_wstring(i),
                                      Joined({entries[i].Name(), entries[i].VidText(), entries[i].PidText()}));
    if (failure) return failure;
  }
  return WriteUsage(iniPath, usagePage, usage);
}

ConfigWriteResult CaptureConfigWriter::WriteUsage(const std::wstring& iniPath, std::wstring_view usagePage,
                                                  std::wstring_view usage) {
  return WriteEncoded(iniPath, kConfigKeyUsage, Joined({usagePage, usage}));
}

ConfigWriteResult CaptureConfigWriter::WriteEncoded(const std::wstring& iniPath, const std::wstring& key,
                                                    std::wstring_view plain) {
  const auto value = EncodeConfigValue(m_encoder, plain);
  if (value && !m_profile.WriteString(iniPath, kConfigSection, key.c_str(), *value)) {
    return ConfigWriteFailure{m_profile.LastError()};
  }
  return std::nullopt;
}

}  // namespace huxel
