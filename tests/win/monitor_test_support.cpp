/*
 * Turns what the code under test does into plain values that a test can compare. The host logs
 * calls in order and answers them from its public fields, while the free functions read list views
 * and profile sections back through Win32 calls. RowTexts relies on ColumnTitles for its width, so
 * both give one entry per column in the same order.
 */
#include "tests/win/monitor_test_support.h"

#include <thread>

namespace huxel::testing {

std::uint8_t RecordingHost::QueryFeatureReport() {
  calls.push_back("feature");
  // The row is added before the value returns, so the monitor is re-entered during the query. With
  // no monitor set, the call is only logged and answered.
  if (monitor != nullptr) monitor->AddBatteryRow(battery);
  return battery;
}

void RecordingHost::SetDeviceMask(bool mask) {
  calls.push_back(mask ? "mask 1" : "mask 0");
  for (const auto& request : DeviceMaskRequests(m_devices, mask)) maskRequests.push_back(request);
}

TempFolder::TempFolder() {
  wchar_t temp[MAX_PATH]{};
  ::GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its path with a backslash, so none is added here.
  m_path = std::wstring(temp) + L"monitor-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(::GetTickCount64());
  ::CreateDirectoryW(m_path.c_str(), nullptr);
}

TempFolder::~TempFolder() {
  // RemoveDirectoryW refuses a folder that still has entries, so the files go first.
  WIN32_FIND_DATAW found{};
  const HANDLE find = ::FindFirstFileW((m_path + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") ::DeleteFileW((m_path + L"\\" + name).c_str());
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(m_path.c_str());
}

Texts ProfileSection(const std::wstring& file, const wchar_t* section) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      ::GetPrivateProfileSectionW(section, buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
  Texts keys;
  for (DWORD at = 0; at < length;) {
    std::wstring entry(buffer.data() + at);
    if (entry.empty()) break;
    // Entries lie end to end, each closed by a null: for "A=1" then "B=22", `at` goes 0, 4, 9.
    at += static_cast<DWORD>(entry.size()) + 1;
    keys.push_back(std::move(entry));
  }
  return keys;
}

Texts ColumnTitles(HWND list) {
  const auto header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
  const auto count = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  Texts titles;
  for (int i = 0; i < count; ++i) {
    wchar_t text[128]{};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    // The size counts the terminating null, so a title is cut after 127 characters.
    column.cchTextMax = 128;
    ::SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    titles.emplace_back(text);
  }
  return titles;
}

Texts RowTexts(HWND list, int row) {
  Texts texts;
  // An empty cell still yields an empty string, which keeps indexes aligned with the titles.
  const std::size_t columns = ColumnTitles(list).size();
  for (std::size_t i = 0; i < columns; ++i) {
    wchar_t text[128]{};
    LVITEMW item{};
    item.iSubItem = static_cast<int>(i);
    item.pszText = text;
    item.cchTextMax = 128;
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    texts.emplace_back(text);
  }
  return texts;
}

int RowCount(HWND list) { return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

std::wstring WindowText(HWND window) {
  wchar_t text[512]{};
  ::GetWindowTextW(window, text, 512);
  return text;
}

}  // namespace huxel::testing
