#include "sim/firmware/sim_settings.h"

#include <array>
#include <cstdio>
#include <cwchar>

namespace tessel::sim {
namespace {

std::optional<std::wstring> Variable(const wchar_t* name) {
  std::array<wchar_t, 1024> value{};
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 || length >= value.size()) return std::nullopt;
  return std::wstring(value.data(), length);
}

// "0x80041008" or a decimal number; anything else counts as not set.
std::optional<HRESULT> ParseResult(const std::wstring& text) {
  wchar_t* end = nullptr;
  const unsigned long value = std::wcstoul(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != L'\0') return std::nullopt;
  return static_cast<HRESULT>(value);
}

std::optional<HRESULT> ResultVariable(const wchar_t* name) {
  const auto text = Variable(name);
  return text ? ParseResult(*text) : std::nullopt;
}

}  // namespace

std::wstring LogPath() { return Variable(kLogVariable).value_or(kDefaultLogPath); }

int AcpiInstanceCount() {
  const auto text = Variable(kInstancesVariable);
  if (!text) return 1;
  const long count = std::wcstol(text->c_str(), nullptr, 10);
  return count < 0 ? 0 : (count > 16 ? 16 : static_cast<int>(count));
}

std::optional<PutRefusal> RefusedPut() {
  const auto text = Variable(kRefuseVariable);
  if (!text) return std::nullopt;
  const auto colon = text->find(L':');
  if (colon == std::wstring::npos) return std::nullopt;
  const auto result = ParseResult(text->substr(colon + 1));
  if (!result) return std::nullopt;
  return PutRefusal{static_cast<int>(std::wcstol(text->c_str(), nullptr, 10)), *result};
}

std::optional<HRESULT> FailingQuery() { return ResultVariable(kFailQueryVariable); }
std::optional<HRESULT> FailingConnect() { return ResultVariable(kFailConnectVariable); }
std::optional<HRESULT> FailingBlanket() { return ResultVariable(kFailBlanketVariable); }
bool LogReleases() { return Variable(kLogReleasesVariable).has_value(); }
std::wstring SmbiosPath() { return Variable(kSmbiosVariable).value_or(kDefaultSmbiosPath); }

void Log(const std::string& text) {
  LARGE_INTEGER counter{};
  LARGE_INTEGER frequency{};
  ::QueryPerformanceCounter(&counter);
  ::QueryPerformanceFrequency(&frequency);
  const double ms = static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  std::array<char, 32> stamp{};
  std::snprintf(stamp.data(), stamp.size(), "%.3f ", ms);
  const std::string line = stamp.data() + text + "\r\n";

  const std::wstring path = LogPath();
  // The folder of the default log may not exist in a prefix made by hand.
  const auto slash = path.rfind(L'\\');
  if (slash != std::wstring::npos) ::CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const auto b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string HexResult(HRESULT result) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%08lx", static_cast<unsigned long>(result));
  return text.data();
}

std::string Narrow(std::wstring_view text) {
  std::string out;
  for (const wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace tessel::sim
