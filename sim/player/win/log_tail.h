// Reads a log file that another process appends to, a complete line at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scenario::wine {

class LogTail {
 public:
  explicit LogTail(std::wstring path) : m_path(std::move(path)) {}
  // The lines completed since the last call (none when the file does not exist yet).
  std::vector<std::string> NewLines();

 private:
  std::wstring m_path;
  std::uint64_t m_offset = 0;
  std::string m_partial;
};

}  // namespace scenario::wine
