/*
 * Stamps a text with the counter's time, taken before the file is opened, and appends it in a
 * single write.
 */
#include "sim/common/log_line.h"

#include <windows.h>

#include <array>
#include <cstdio>

namespace tessel::sim {

double MillisecondsNow() {
  LARGE_INTEGER counter{};
  LARGE_INTEGER frequency{};
  ::QueryPerformanceCounter(&counter);
  ::QueryPerformanceFrequency(&frequency);
  // Converting to double first keeps the fraction: 25,000 ticks at 10,000,000 per second give 2.5.
  return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void AppendLogLine(const std::wstring& path, const std::string& text) {
  std::array<char, 32> stamp{};
  std::snprintf(stamp.data(), stamp.size(), "%.3f ", MillisecondsNow());
  const std::string line = stamp.data() + text + "\r\n";

  // The folder of a default log may not exist in a prefix made by hand.
  const auto slash = path.rfind(L'\\');
  // Creates only the last folder of the path; failure, as when it already exists, is ignored.
  if (slash != std::wstring::npos) ::CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
  // Append-only access puts each write at the file's current end, so processes sharing a log don't
  // overwrite each other's lines.
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The line is dropped and the caller isn't told.
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

}  // namespace tessel::sim
