/*
 * Turns text settings into typed values and defaults. Variable finds the text, ParseResult and
 * Refusal interpret it, and the public functions choose the name and the fallback. Nothing is
 * cached here, so two calls can give different answers, and even Log looks up its path for each
 * line.
 */
#include "sim/firmware/sim_settings.h"

#include <array>
#include <cstdio>
#include <cwchar>

#include "common/hex.h"
#include "sim/common/log_line.h"

namespace tessel::sim {
namespace {

std::optional<std::wstring> Variable(const wchar_t* name) {
  std::array<wchar_t, 1024> value{};
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  // On success the length excludes the terminator; for a value that does not fit it is the size
  // needed, so 1023 characters is the limit. An empty or overlong variable falls through to the
  // registry.
  if (length > 0 && length < value.size()) return std::wstring(value.data(), length);
  // RegGetValueW counts in bytes, not characters. It also guarantees a terminated string for this
  // type, so the value can be read up to its null.
  DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) ==
          ERROR_SUCCESS &&
      value[0] != L'\0') {
    return std::wstring(value.data());
  }
  return std::nullopt;
}

// "0x80041008" or a decimal number; anything else counts as not set.
std::optional<HRESULT> ParseResult(const std::wstring& text) {
  wchar_t* end = nullptr;
  // Base 0 accepts the 0x prefix. Parsing as unsigned lets 0x80041008 through whole, and the cast
  // then makes it a negative, failing HRESULT.
  const unsigned long value = std::wcstoul(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != L'\0') return std::nullopt;
  return static_cast<HRESULT>(value);
}

std::optional<HRESULT> ResultVariable(const wchar_t* name) {
  const auto text = Variable(name);
  return text ? ParseResult(*text) : std::nullopt;
}

// "K:HRESULT" or "K:HRESULT:C" from the variable `name`.
std::optional<PutRefusal> Refusal(const wchar_t* name) {
  const auto text = Variable(name);
  if (!text) return std::nullopt;
  const auto colon = text->find(L':');
  if (colon == std::wstring::npos) return std::nullopt;
  const auto second = text->find(L':', colon + 1);
  // In "2:0x80041008:0x10" the colons are at 1 and 12, so 10 characters are taken as the result;
  // instance 2 and command 0x10 come from either side.
  const auto result =
      ParseResult(text->substr(colon + 1, second == std::wstring::npos ? std::wstring::npos : second - colon - 1));
  if (!result) return std::nullopt;
  PutRefusal refusal{static_cast<int>(std::wcstol(text->c_str(), nullptr, 10)), *result, std::nullopt};
  if (second != std::wstring::npos) {
    const auto command = ParseResult(text->substr(second + 1));
    // A bad command voids the whole setting instead of widening the refusal to every block. The
    // range check keeps the cast to one byte exact.
    if (!command || *command < 0 || *command > 0xFF) return std::nullopt;
    refusal.command = static_cast<std::uint8_t>(*command);
  }
  return refusal;
}

}  // namespace

std::wstring LogPath() { return Variable(kLogVariable).value_or(kDefaultLogPath); }

int AcpiInstanceCount() {
  const auto text = Variable(kInstancesVariable);
  if (!text) return 1;
  const long count = std::wcstol(text->c_str(), nullptr, 10);
  // Clamped to 0 through 16: "20" gives 16, "-3" gives 0, and text without a number gives 0 as
  // well.
  return count < 0 ? 0 : (count > 16 ? 16 : static_cast<int>(count));
}

std::optional<PutRefusal> RefusedPut() { return Refusal(kRefuseVariable); }
std::optional<PutRefusal> RefusedWriteBack() { return Refusal(kRefuseWriteBackVariable); }
std::wstring DropMark() { return Variable(kDropVariable).value_or(L""); }

std::optional<HRESULT> FailingQuery() { return ResultVariable(kFailQueryVariable); }
std::optional<HRESULT> RefusedEnumeration(std::wstring_view className) {
  const auto text = Variable(kRefuseEnumerationVariable);
  if (!text) return std::nullopt;
  const auto colon = text->rfind(L':');
  if (colon == std::wstring::npos) return std::nullopt;
  const std::wstring named = text->substr(0, colon);
  // Lengths are passed because a string_view need not be null-terminated; TRUE ignores case.
  if (::CompareStringOrdinal(named.c_str(), static_cast<int>(named.size()), className.data(),
                             static_cast<int>(className.size()), TRUE) != CSTR_EQUAL) {
    return std::nullopt;
  }
  return ParseResult(text->substr(colon + 1));
}

std::optional<HRESULT> FailingConnect() { return ResultVariable(kFailConnectVariable); }
std::optional<HRESULT> FailingBlanket() { return ResultVariable(kFailBlanketVariable); }
bool LogReleases() { return Variable(kLogReleasesVariable).has_value(); }
std::wstring SmbiosPath() { return Variable(kSmbiosVariable).value_or(kDefaultSmbiosPath); }

void Log(const std::string& text) { AppendLogLine(LogPath(), text); }

std::string HexBytes(std::span<const std::uint8_t> bytes) { return common::HexBytes(bytes); }

std::string HexResult(HRESULT result) {
  std::array<char, 16> text{};
  // Always eight lower-case digits without 0x, so RPC_E_DISCONNECTED becomes 80010108.
  std::snprintf(text.data(), text.size(), "%08lx", static_cast<unsigned long>(result));
  return text.data();
}

std::string Narrow(std::wstring_view text) {
  std::string out;
  for (const wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace tessel::sim
