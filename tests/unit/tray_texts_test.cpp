#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tray/tray_texts.h"

namespace tessel {
namespace {

TEST(TrayTexts, SectionByLanguage) {
  const std::vector<std::pair<std::uint16_t, std::wstring_view>> cases = {
      {0x0411, L"Japanese"},
      {0x040A, L"Spanish"},
      {0x080A, L"Spanish"},
      {0x0C0A, L"Spanish"},
      {0x040C, L"Frence"},
      {0x0C0C, L"Frence"},
      {0x0407, L"English"},
      {0x0409, L"English"},
      {0x0809, L"English"},
      {0x0404, L"Chinese_Traditional"},  // Taiwan
      {0x0804, L"Chinese_Simplified"},   // PRC
      {0x0C04, L"Chinese_Traditional"},  // Hong Kong
      {0x1004, L"Chinese_Simplified"},   // Singapore
      {0x1404, L"Chinese_Traditional"},  // Macao
      {0x7C04, L"English"},              // another Chinese sublanguage
  };
  for (const auto& [id, section] : cases) EXPECT_EQ(LanguageSection(id), section) << std::hex << id;
}

TEST(TrayTexts, KeysReadInOrderWithEnglishDefaults) {
  std::vector<std::wstring> asked;
  std::map<std::wstring, std::wstring> file = {{L"Japanese/StandardStr", L"標準モード"}, {L"Japanese/SpecialStr", L""}};
  const auto read = [&](std::wstring_view section, std::wstring_view key, std::wstring_view fallback) {
    const std::wstring name = std::wstring(section) + L"/" + std::wstring(key);
    asked.push_back(name);
    const auto found = file.find(name);
    return found != file.end() ? found->second : std::wstring(fallback);
  };
  const TrayTexts texts = ReadTrayTexts(0x0411, read);
  EXPECT_EQ(asked,
            (std::vector<std::wstring>{L"Japanese/APTitleStr", L"Japanese/StandardStr", L"Japanese/SpecialStr"}));
  EXPECT_EQ(texts.title, L"Function Keys mode");
  EXPECT_EQ(texts.standard, L"標準モード");
  EXPECT_EQ(texts.special, L"");  // present but empty stays empty
}

TEST(TrayTexts, MissingFileGivesTheEnglishDefaultsOfAllThree) {
  const auto nothing = [](std::wstring_view, std::wstring_view, std::wstring_view fallback) {
    return std::wstring(fallback);
  };
  for (const std::uint16_t language : {0x0409, 0x0411, 0x0C0C}) {
    const TrayTexts texts = ReadTrayTexts(language, nothing);
    EXPECT_EQ(texts.title, L"Function Keys mode");
    EXPECT_EQ(texts.standard, L"Standard F1-F12 mode");
    EXPECT_EQ(texts.special, L"Special function mode");
  }
}

}  // namespace
}  // namespace tessel
