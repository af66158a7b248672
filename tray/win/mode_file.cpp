#include "tray/win/mode_file.h"

#include <windows.h>

#include <array>
#include <cstdio>

#include "winui/unique_handle.h"

namespace tessel {
namespace {

constexpr wchar_t kFolder[] = L"c:\\Users\\Public\\TAVRO";
constexpr wchar_t kFile[] = L"c:\\Users\\Public\\TAVRO\\Kor.ini";

}  // namespace

void ModeFile::EnsureFolder() {
  WIN32_FIND_DATAW found{};
  winui::unique_find search(::FindFirstFileW(kFolder, &found));
  if (!search) ::CreateDirectoryW(kFolder, nullptr);
}

bool ModeFile::ReadFirstLine(std::string& line) {
  std::FILE* raw = ::_wfopen(kFile, L"r+");  // fails when missing or not writable
  if (raw == nullptr) return false;
  std::array<char, 16> buffer{};
  const bool read = std::fgets(buffer.data(), static_cast<int>(buffer.size()), raw) != nullptr;
  std::fclose(raw);
  line = read ? std::string(buffer.data()) : std::string();
  return true;
}

bool ModeFile::Write(std::string_view content) {
  std::FILE* raw = ::_wfopen(kFile, L"w+");
  if (raw == nullptr) return false;
  std::fwrite(content.data(), 1, content.size(), raw);
  std::fclose(raw);
  return true;
}

}  // namespace tessel
