/*
 * Writes prefixed lines to the installer's log through message records, and reads installer
 * properties for the custom actions.
 */
#include "packaging/win/installer_log.h"

#include <msiquery.h>

namespace tessel {

void InstallerLog::Line(const std::wstring& text) const {
  const unique_msi_handle record(::MsiCreateRecord(1));
  if (!record) return;
  // Field 0 is a template whose [names] the installer replaces: the text goes into field 1.
  ::MsiRecordSetStringW(record.get(), 0, L"[1]");
  ::MsiRecordSetStringW(record.get(), 1, (L"Tessel mode folder: " + text).c_str());
  ::MsiProcessMessage(m_install, INSTALLMESSAGE_INFO, record.get());
}

std::wstring Property(MSIHANDLE install, const wchar_t* name) {
  DWORD size = 0;
  wchar_t empty[1] = L"";
  if (::MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA) return {};
  // The first call reports the length without the terminator: for "special" it is 7, so the buffer
  // gets 8. The second call reports 7 again, and the resize drops the null.
  std::wstring value(size + 1, L'\0');
  size = static_cast<DWORD>(value.size());
  if (::MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return {};
  value.resize(size);
  return value;
}

std::wstring Widen(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring Error(DWORD code) { return L" (error " + std::to_wstring(code) + L")"; }

}  // namespace tessel
