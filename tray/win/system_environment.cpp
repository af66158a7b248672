/*
 * Answers each query straight from Win32 and keeps no state between calls, copying results out of
 * local buffers into strings.
 */
#include "tray/win/system_environment.h"

#include <windows.h>

#include <array>

namespace tessel {
namespace {

// In wchar_t with the terminator, so at most 259 characters come back.
constexpr DWORD kPathCapacity = 260;

}  // namespace

std::wstring SystemEnvironment::ModuleFileName() {
  std::array<wchar_t, kPathCapacity> path{};
  ::GetModuleFileNameW(nullptr, path.data(), kPathCapacity);
  return path.data();
}

// The major version is the low byte: a low word of 0x0206 gives 6.
unsigned SystemEnvironment::SystemMajorVersion() { return LOBYTE(LOWORD(::GetVersion())); }

std::wstring SystemEnvironment::ReadProfileString(const std::wstring& file, std::wstring_view section,
                                                  std::wstring_view key, std::wstring_view fallback) {
  // The views need not end in a null, hence the temporary strings.
  std::array<wchar_t, kPathCapacity> value{};
  ::GetPrivateProfileStringW(std::wstring(section).c_str(), std::wstring(key).c_str(), std::wstring(fallback).c_str(),
                             value.data(), kPathCapacity, file.c_str());
  return value.data();
}

std::wstring SystemEnvironment::Widen(std::string_view text) {
  // MultiByteToWideChar rejects a zero length.
  if (text.empty()) return {};
  // Counts only; with an explicit length no terminator is included.
  const int count = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
  return wide;
}

}  // namespace tessel
