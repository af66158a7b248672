/*
 * Keeps what an installation has changed under one machine-wide registry key, where a later
 * rollback can read it. SaveRecord writes the whole record each time, so a caller can save it
 * again after every step; LoadRecord rebuilds it and RemoveRecord deletes the key. All three name
 * the 64-bit view, so 32-bit and 64-bit processes meet at the same key.
 */
#include "packaging/win/mode_folder_record.h"

#include <windows.h>

#include "winui/unique_handle.h"

namespace tessel {

namespace {

constexpr wchar_t kRecordKey[] = L"SOFTWARE\\Tessel\\ModeFolderInstallation";

bool SetNumber(HKEY key, const wchar_t* name, bool value) {
  const DWORD number = value ? 1 : 0;
  return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number)) ==
         ERROR_SUCCESS;
}

// A value that is missing or not a REG_DWORD reads as false, like a stored 0.
bool Number(HKEY key, const wchar_t* name) {
  DWORD number = 0;
  DWORD size = sizeof(number);
  return ::RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &number, &size) == ERROR_SUCCESS && number != 0;
}

struct registry_key_traits {
  using pointer = HKEY;
  static constexpr pointer invalid() noexcept { return nullptr; }
  static void close(pointer key) noexcept { ::RegCloseKey(key); }
};

}  // namespace

bool SaveRecord(const ModeFolderRecord& record) {
  HKEY opened = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &opened, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const winui::unique_handle<registry_key_traits> key(opened);
  // The size is in bytes and includes the terminator: an empty descriptor is stored as 2 bytes.
  const auto bytes = static_cast<DWORD>((record.folderDescriptor.size() + 1) * sizeof(wchar_t));
  // Stops at the first value that fails, so false can leave a mix of new and old values.
  return SetNumber(opened, L"FolderMade", record.folderMade) &&
         ::RegSetValueExW(opened, L"FolderDescriptor", 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(record.folderDescriptor.c_str()), bytes) == ERROR_SUCCESS &&
         SetNumber(opened, L"FileSetAside", record.fileSetAside) && SetNumber(opened, L"FileMade", record.fileMade);
}

std::optional<ModeFolderRecord> LoadRecord() {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const winui::unique_handle<registry_key_traits> key(opened);
  ModeFolderRecord record;
  record.folderMade = Number(opened, L"FolderMade");
  record.fileSetAside = Number(opened, L"FileSetAside");
  record.fileMade = Number(opened, L"FileMade");
  // A descriptor of many entries is long: its size is asked first.
  DWORD size = 0;
  if (::RegGetValueW(opened, nullptr, L"FolderDescriptor", RRF_RT_REG_SZ, nullptr, nullptr, &size) == ERROR_SUCCESS &&
      size >= sizeof(wchar_t)) {
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(opened, nullptr, L"FolderDescriptor", RRF_RT_REG_SZ, nullptr, text.data(), &size) ==
        ERROR_SUCCESS) {
      // The size counted the terminator, so `text` ends in at least one null; assigning from
      // c_str() cuts it there. If the read fails, the descriptor stays empty.
      record.folderDescriptor = text.c_str();
    }
  }
  return record;
}

void RemoveRecord() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, KEY_WOW64_64KEY, 0); }

}  // namespace tessel
