// What the mode folder's custom actions share with the installer: their lines in its log and the
// properties they are given.
#pragma once

#include <windows.h>

#include <msi.h>

#include <string>
#include <string_view>

#include "winui/unique_handle.h"

namespace tessel {

struct msi_handle_traits {
  using pointer = MSIHANDLE;
  static constexpr pointer invalid() noexcept { return 0; }
  static void close(pointer h) noexcept { ::MsiCloseHandle(h); }
};
using unique_msi_handle = winui::unique_handle<msi_handle_traits>;

struct local_memory_traits {
  using pointer = void*;
  static constexpr pointer invalid() noexcept { return nullptr; }
  static void close(pointer p) noexcept { ::LocalFree(p); }
};
using unique_local = winui::unique_handle<local_memory_traits>;

// Lines of the installer's log, each led by "Tessel mode folder: ".
class InstallerLog {
 public:
  explicit InstallerLog(MSIHANDLE install) : m_install(install) {}
  void Line(const std::wstring& text) const;

 private:
  MSIHANDLE m_install;
};

// An installer property (CustomActionData in a deferred action); empty when it has none.
std::wstring Property(MSIHANDLE install, const wchar_t* name);
std::wstring Widen(std::string_view ascii);
// " (error N)".
std::wstring Error(DWORD code);

}  // namespace tessel
