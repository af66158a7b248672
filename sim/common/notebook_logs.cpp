#include "sim/common/notebook_logs.h"

#include <windows.h>

#include <cstdio>
#include <sstream>

#include "sim/common/win_process.h"

namespace tessel::testing {

namespace {

// Lines "<time> <verb> <instance> [<result>] <64 bytes>" with this verb, as "command: data".
std::vector<std::string> FirmwareBlocks(std::size_t& from, const std::string& wanted, bool withResult) {
  std::vector<std::string> writes;
  std::istringstream lines(ReadTextFile(kFirmwareLog));
  std::string line;
  for (std::size_t n = 0; std::getline(lines, line); ++n) {
    if (n < from) continue;
    from = n + 1;
    std::istringstream words(line);
    std::string time, verb, instance, result;
    words >> time >> verb >> instance;
    if (verb != wanted) continue;
    if (withResult) words >> result;
    std::vector<unsigned> block;
    for (std::string byte; words >> byte;) block.push_back(static_cast<unsigned>(std::stoul(byte, nullptr, 16)));
    if (block.size() < 4) continue;
    std::string text = std::to_string(block[2]) + ":";
    for (unsigned i = 0; i < block[3] && 4 + i < block.size(); ++i) {
      char hex[4];
      std::snprintf(hex, sizeof(hex), " %02X", block[4 + i]);
      text += hex;
    }
    writes.push_back(text);
  }
  return writes;
}

}  // namespace

std::vector<std::string> FirmwareWrites(std::size_t& from) { return FirmwareBlocks(from, "put", false); }

std::vector<std::string> FirmwareRefusals(std::size_t& from) { return FirmwareBlocks(from, "refuse", true); }

bool InstallFakeBrowser() {
  // Copied only when missing or different: every scenario rewrote the file in place, and once Wine
  // failed to start it after such a rewrite (and fell back to its own browser, which is not there).
  const std::wstring from = BinFolder() + L"fake_iexplore.exe";
  const std::wstring to = L"C:\\windows\\system32\\iexplore.exe";
  if (ReadTextFile(to) != ReadTextFile(from) && !CopyInto(from, to)) return false;
  const wchar_t native[] = L"native";
  ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", L"iexplore.exe", REG_SZ, native,
                    sizeof(native));
  ::DeleteFileW(kBrowserLog);
  return true;
}

std::string WaitForBrowser() {
  // Up to 30 s: a process start in a loaded Wine session can take several seconds.
  for (int i = 0; i < 600; ++i) {
    if (std::string text = ReadTextFile(kBrowserLog); !text.empty()) {
      text.erase(text.find_last_not_of("\r\n") + 1);
      return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    }
    ::Sleep(50);
  }
  return {};
}

}  // namespace tessel::testing
