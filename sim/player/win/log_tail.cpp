/*
 * Follows a growing file by remembering how many bytes were read and keeping an unfinished last
 * line in m_partial until its newline arrives.
 */
#include "sim/player/win/log_tail.h"

#include <windows.h>

#include <array>

#include "winui/unique_handle.h"

namespace scenario::wine {

std::vector<std::string> LogTail::NewLines() {
  std::vector<std::string> lines;
  // Sharing write and delete access lets the other process go on writing, renaming or deleting the
  // file meanwhile.
  const winui::unique_file file(::CreateFileW(m_path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return lines;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(m_offset);
  if (!::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) return lines;
  std::array<char, 4096> buffer{};
  DWORD read = 0;
  while (::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read > 0) {
    m_offset += read;
    m_partial.append(buffer.data(), read);
  }
  // With "ab\ncd" read, "ab" is returned and "cd" stays; when "e\n" follows, the next call returns
  // "cde".
  std::size_t start = 0;
  for (std::size_t end = m_partial.find('\n'); end != std::string::npos; end = m_partial.find('\n', start)) {
    std::string line = m_partial.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  m_partial.erase(0, start);
  return lines;
}

}  // namespace scenario::wine
