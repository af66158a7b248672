// EnvironmentPort over the system: the program's own file, the system version, private-profile files
// and the ANSI code page.
#pragma once

#include "tray/ports.h"

namespace tessel {

class SystemEnvironment final : public EnvironmentPort {
 public:
  std::wstring ModuleFileName() override;
  unsigned SystemMajorVersion() override;
  std::wstring ReadProfileString(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                 std::wstring_view fallback) override;
  std::wstring Widen(std::string_view text) override;
};

}  // namespace tessel
