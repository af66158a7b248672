// The Win32 side of the capture configuration: the private-profile functions behind the profile port,
// the encoder's last error, and IniPath of a loaded module.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "monitor/base64.h"
#include "monitor/capture_config.h"

namespace huxel {

class PrivateProfile final : public ProfilePort {
 public:
  std::int32_t ReadInt(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                       std::int32_t fallback) override;
  bool WriteString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                   const std::wstring& value) override;
  bool RemoveFile(const std::wstring& file) override;
  bool EraseSection(const std::wstring& file, const wchar_t* section) override;
  std::uint32_t LastError() override;
};

// Reports the encoder's failures through SetLastError, as callers of the system's functions expect.
class Win32Base64Environment final : public Base64Environment {
 public:
  void SetLastError(std::uint32_t code) override;
};

// IniPath of the module (the library's own instance, not the host program); none as IniPath decides.
// The module's name is read whole, however deep its folder, so that a long one is refused, not cut.
std::optional<std::wstring> ModuleIniPath(HINSTANCE module);

// "TPMX" of the configuration file next to the module: non-zero asks for the monitor.
std::int32_t ReadMonitorSwitch(HINSTANCE module);

}  // namespace huxel
