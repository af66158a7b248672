// The tray's texts from any system language identifier and any profile content: the first two input
// bytes are the language, the rest is split at NUL bytes into the three values the profile returns
// (missing ones give the default, as a missing key does). Checks that exactly one of the configuration
// file's sections is read, each of the three keys once and in order, and that the texts are the values
// read, untouched.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tray/tray_texts.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::array<std::wstring_view, 6> kSections{
    L"English", L"Spanish", L"Frence", L"Japanese", L"Chinese_Traditional", L"Chinese_Simplified"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto language = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  std::vector<std::wstring> values;
  std::wstring value;
  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] == 0) {
      values.push_back(value);
      value.clear();
    } else if (value.size() < 259) {  // GetPrivateProfileStringW's buffer of 260
      value += static_cast<wchar_t>(data[i] >= 0x80 ? 0x3000 + data[i] : data[i]);
    }
  }
  values.push_back(value);

  std::vector<std::wstring> sections, keys;
  std::vector<std::wstring> answers;
  const auto read = [&](std::wstring_view section, std::wstring_view key, std::wstring_view fallback) {
    sections.emplace_back(section);
    keys.emplace_back(key);
    answers.push_back(keys.size() <= values.size() ? values[keys.size() - 1] : std::wstring(fallback));
    return answers.back();
  };
  const tessel::TrayTexts texts = tessel::ReadTrayTexts(language, read);

  Check(keys == std::vector<std::wstring>{L"APTitleStr", L"StandardStr", L"SpecialStr"});
  Check(sections[0] == sections[1] && sections[1] == sections[2]);
  bool known = false;
  for (const auto section : kSections) known = known || sections[0] == section;
  Check(known);
  Check(sections[0] == tessel::LanguageSection(language));
  Check(texts.title == answers[0] && texts.standard == answers[1] && texts.special == answers[2]);
  return 0;
}
