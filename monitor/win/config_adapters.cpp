/*
 * Connects the portable configuration code to Win32: profile reads and writes go to the system's
 * private-profile functions, and the configuration file's path is derived from a loaded module's
 * own file name. PrivateProfile keeps no state, so LastError must be asked right after the call
 * that failed, before another system call replaces the code.
 */
#include "monitor/win/config_adapters.h"

#include <vector>

namespace huxel {

std::int32_t PrivateProfile::ReadInt(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                                     std::int32_t fallback) {
  return static_cast<std::int32_t>(::GetPrivateProfileIntW(section, key, fallback, file.c_str()));
}

bool PrivateProfile::WriteString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                                 const std::wstring& value) {
  return ::WritePrivateProfileStringW(section, key, value.c_str(), file.c_str()) != FALSE;
}

bool PrivateProfile::RemoveFile(const std::wstring& file) { return ::DeleteFileW(file.c_str()) != FALSE; }

bool PrivateProfile::EraseSection(const std::wstring& file, const wchar_t* section) {
  // A null key removes the whole section.
  return ::WritePrivateProfileStringW(section, nullptr, nullptr, file.c_str()) != FALSE;
}

std::uint32_t PrivateProfile::LastError() { return ::GetLastError(); }

void Win32Base64Environment::SetLastError(std::uint32_t code) {
  // The system's code is set last, so nothing the base class does can overwrite it.
  Base64Environment::SetLastError(code);
  ::SetLastError(code);
}

std::optional<std::wstring> ModuleIniPath(HINSTANCE module) {
  // Up to the longest path the system has; a name that fills the buffer was cut and is not used.
  constexpr DWORD kLongestPath = 32768;
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    // A cut name returns the full buffer size, so only a smaller length proves the name whole. The
    // buffer doubles from 260 up to 16640, then is capped at 32768 for the last try.
    const DWORD length = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::nullopt;
    if (length < name.size()) return IniPath(std::wstring_view(name.data(), length));
    if (name.size() >= kLongestPath) return std::nullopt;
    name.resize(name.size() * 2 > kLongestPath ? kLongestPath : name.size() * 2);
  }
}

std::int32_t ReadMonitorSwitch(HINSTANCE module) {
  PrivateProfile profile;
  return ReadMonitorSwitch(profile, ModuleIniPath(module));
}

}  // namespace huxel
