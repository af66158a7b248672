// The configuration files as the package ships them, read with the profile functions the programs
// use: every text comes back as written in the source, each system language finds its own section,
// and the defaults are the ones users should get.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <map>
#include <sstream>

#include "sim/common/win_process.h"
#include "tests/package/installer.h"
#include "tray/support_url.h"
#include "tray/tray_texts.h"

namespace tessel::testing {
namespace {

using Sections = std::map<std::wstring, std::map<std::wstring, std::wstring>>;

// Strict, unlike FromLinuxPath: one malformed byte makes the conversion return 0 and the whole
// text empty. ReadSource then finds no sections, and the section count in the first test fails.
std::wstring FromUtf8(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return wide;
}

// The editable source of FnKeyConfig.ini (UTF-8): sections and "key=value" lines.
Sections ReadSource() {
  Sections sections;
  std::wistringstream lines(FromUtf8(ReadTextFile(FromLinuxPath(TESSEL_PACKAGING_DIR "/FnKeyConfig.ini"))));
  std::wstring section;
  for (std::wstring line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (line.empty() || line[0] == L';') continue;
    if (line[0] == L'[') {
      // For "[F1_URL]" the bracket is found at 7, so 6 characters from position 1 are taken:
      // "F1_URL".
      section = line.substr(1, line.find(L']') - 1);
    } else if (const auto equals = line.find(L'='); equals != std::wstring::npos) {
      // Splits at the first equals sign, so a value such as a URL may contain more of them.
      // Nothing is trimmed. A section enters the map with its first key, so one without keys is
      // not counted.
      sections[section][line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return sections;
}

// The folder already ends in a backslash.
std::wstring Shipped(const wchar_t* name) { return PackagedFilesFolder() + name; }

// Has the shape ReadTrayTexts expects of a reader. The views are copied into strings because the
// API needs null-terminated text, and the full path matters because it looks for a bare file name
// in the Windows folder. Values are cut at 259 characters, so a longer one would fail the
// comparison with the source.
std::wstring ReadProfile(std::wstring_view section, std::wstring_view key, std::wstring_view fallback) {
  std::array<wchar_t, 260> value{};
  ::GetPrivateProfileStringW(std::wstring(section).c_str(), std::wstring(key).c_str(), std::wstring(fallback).c_str(),
                             value.data(), static_cast<DWORD>(value.size()), Shipped(L"FnKeyConfig.ini").c_str());
  return value.data();
}

// Answers as if nothing were configured, which leaves the texts built into the program.
std::wstring FallbackOnly(std::wstring_view, std::wstring_view, std::wstring_view fallback) {
  return std::wstring(fallback);
}

TEST(ShippedConfiguration, EveryTextReadsBackAsWrittenInTheSource) {
  const Sections source = ReadSource();
  ASSERT_GE(source.size(), 7U);  // F1_URL and six languages
  for (const auto& [section, keys] : source) {
    for (const auto& [key, value] : keys) {
      // The fallback tells a missing key from one with an empty value.
      EXPECT_EQ(ReadProfile(section, key, L"(missing)"), value) << "[" << section << "] " << key;
    }
  }
}

struct Language {
  LANGID id;
  const char* name;
};
// A LANGID has the primary language in its low 10 bits and the sublanguage above them: 0x040C and
// 0x0C0C are both French (0x0C), with sublanguages 1 and 3. Each variant is listed because finding
// one does not show that the other is found.
constexpr std::array<Language, 7> kLanguages{{
    {0x0411, "Japanese"},
    {0x0404, "Chinese, Taiwan"},
    {0x0804, "Chinese, PRC"},
    {0x0C04, "Chinese, Hong Kong"},
    {0x080A, "Spanish, Mexico"},
    {0x040C, "French, France"},
    {0x0C0C, "French, Canada"},
}};

TEST(ShippedConfiguration, EachSystemLanguageFindsTextsOfItsOwn) {
  const TrayTexts english = ReadTrayTexts(0x0409, FallbackOnly);
  for (const auto& language : kLanguages) {
    const TrayTexts texts = ReadTrayTexts(language.id, ReadProfile);
    // ReadProfile hands back the fallback for a key it does not find, so a text equal to the
    // English one means the language's own was not read.
    EXPECT_NE(texts.title, english.title) << language.name;
    EXPECT_NE(texts.standard, english.standard) << language.name;
    EXPECT_NE(texts.special, english.special) << language.name;
    EXPECT_NE(texts.standard.find(L"F1-F12"), std::wstring::npos) << language.name;
    // An empty text would also differ from the English one, so it is ruled out separately.
    for (const auto* text : {&texts.title, &texts.standard, &texts.special})
      EXPECT_FALSE(text->empty()) << language.name;
  }
}

TEST(ShippedConfiguration, EnglishTextsAreTheProgramsOwnDefaults) {
  const TrayTexts defaults = ReadTrayTexts(0x0409, FallbackOnly);
  // 0x0407 is German, which is not in kLanguages and must get the English texts.
  for (const LANGID id : {0x0409, 0x0407}) {
    // The reader ignores the program's fallback and returns "(missing)" instead; otherwise a key
    // absent from the file would pass as its own default.
    const TrayTexts texts =
        ReadTrayTexts(id, [](auto section, auto key, auto) { return ReadProfile(section, key, L"(missing)"); });
    EXPECT_EQ(texts.title, defaults.title);
    EXPECT_EQ(texts.standard, defaults.standard);
    EXPECT_EQ(texts.special, defaults.special);
  }
}

TEST(ShippedConfiguration, BuiltInSupportPageAndMonitorOff) {
  EXPECT_TRUE(SelectsBuiltInUrl(ReadProfile(L"F1_URL", L"url", L"(missing)")));
  // No capture configuration ships: the library reads a missing file as TPMX=0, no monitor.
  EXPECT_FALSE(Exists(Shipped(L"Huxel.ini")));
}

}  // namespace
}  // namespace tessel::testing
