/*
 * Checks how the tray's texts are chosen and joined. A language id selects a section,
 * ReadTrayTexts asks a caller-supplied reader for three keys of that section, and TooltipText
 * joins the title with the text of the mode shown, within the length limit. The readers here are
 * lambdas over a map, or over nothing, so no file is needed. Each reader receives the English
 * default and decides itself when to return it.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "tray/tray_texts.h"

namespace tessel {
namespace {

TEST(TrayTexts, SectionByLanguage) {
  // The low 10 bits of an id are the primary language, the bits above them the sublanguage. 0x080A
  // and 0x0C0A both end in 0x0A and share a section, whereas Chinese needs the sublanguage too:
  // 0x1004 >> 10 is 4, Singapore. Languages without a section, such as 0x0407, get English.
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
  // Records every request and falls back only when the key is absent, so an entry with an empty
  // value is returned as it is.
  const auto read = [&](std::wstring_view section, std::wstring_view key, std::wstring_view fallback) {
    const std::wstring name = std::wstring(section) + L"/" + std::wstring(key);
    asked.push_back(name);
    const auto found = file.find(name);
    return found != file.end() ? found->second : std::wstring(fallback);
  };
  const TrayTexts texts = ReadTrayTexts(0x0411, read);
  // Compares the whole list, so an extra, repeated or reordered read fails as well as a missing
  // one.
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
  // Three ids with three different sections: the defaults stay English whatever the section.
  for (const std::uint16_t language : {0x0409, 0x0411, 0x0C0C}) {
    const TrayTexts texts = ReadTrayTexts(language, nothing);
    EXPECT_EQ(texts.title, L"Function Keys mode");
    EXPECT_EQ(texts.standard, L"Standard F1-F12 mode");
    EXPECT_EQ(texts.special, L"Special function mode");
  }
}

// The tooltip over every language section: the section's title, the separator, then the text of the
// mode's menu item; the title alone before a mode is shown.
TEST(TrayTexts, TooltipIsTheTitleFollowedByTheModeShown) {
  // The gaps are deliberate: a section that lacks a key must take the English default for that key
  // alone, not for the whole section.
  const std::map<std::wstring, std::wstring> file = {
      {L"English/APTitleStr", L"Keyboard"},
      {L"Japanese/APTitleStr", L"ファンクションキー"},
      {L"Japanese/SpecialStr", L"特殊機能モード"},
      {L"Japanese/StandardStr", L"標準モード"},
      {L"Spanish/StandardStr", L"Modo estándar F1-F12"},
      {L"Frence/APTitleStr", L"Touches de fonction"},
      {L"Frence/SpecialStr", L"Mode fonctions spéciales"},
      {L"Chinese_Traditional/SpecialStr", L"特殊功能模式"},
      {L"Chinese_Simplified/StandardStr", L"标准模式"},
  };
  const auto read = [&](std::wstring_view section, std::wstring_view key, std::wstring_view fallback) {
    const auto found = file.find(std::wstring(section) + L"/" + std::wstring(key));
    return found != file.end() ? found->second : std::wstring(fallback);
  };
  struct Case {
    std::uint16_t language;
    std::optional<ModeItemText> mode;
    std::wstring tip;
  };
  // The separator is written out here instead of using kTooltipSeparator, so a change to that
  // constant shows up. In the 0x080A row the Spanish section has no title, so the default title
  // stands before the Spanish mode text.
  const Case cases[] = {
      {0x0409, std::nullopt, L"Keyboard"},
      {0x0409, ModeItemText::Special, L"Keyboard \u2013 Special function mode"},
      {0x0809, ModeItemText::Standard, L"Keyboard \u2013 Standard F1-F12 mode"},
      {0x0411, ModeItemText::Special, L"ファンクションキー \u2013 特殊機能モード"},
      {0x0411, ModeItemText::Standard, L"ファンクションキー \u2013 標準モード"},
      {0x080A, ModeItemText::Standard, L"Function Keys mode \u2013 Modo estándar F1-F12"},
      {0x0C0C, ModeItemText::Special, L"Touches de fonction \u2013 Mode fonctions spéciales"},
      {0x0404, ModeItemText::Special, L"Function Keys mode \u2013 特殊功能模式"},
      {0x0804, ModeItemText::Standard, L"Function Keys mode \u2013 标准模式"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TooltipText(ReadTrayTexts(c.language, read), c.mode), c.tip) << std::hex << c.language;
  }
}

// The field holds 127 characters: a long title leaves the mode out or cut, and a cut never ends in the
// first half of a surrogate pair.
TEST(TrayTexts, TooltipIsCutTo127CharactersOnACharacterBoundary) {
  const std::wstring separator(kTooltipSeparator);
  TrayTexts texts{std::wstring(120, L'T'), L"standard", L"special"};
  // 120 title characters and 3 for the separator leave 4 of the 127, hence "stan".
  EXPECT_EQ(TooltipText(texts, ModeItemText::Standard), std::wstring(120, L'T') + separator + L"stan");

  texts.title = std::wstring(200, L'T');
  // The title alone fills the field, so neither the separator nor the mode gets in.
  EXPECT_EQ(TooltipText(texts, ModeItemText::Special), std::wstring(127, L'T'));
  EXPECT_EQ(TooltipText(texts, std::nullopt), std::wstring(127, L'T'));

  // A character outside the first plane, as UTF-16 stores it, across the cut.
  const std::wstring pair{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  // 126 + 2 is 128 units. A plain cut at 127 would keep the first half of the pair, so the whole
  // pair goes and 126 remain.
  texts.title = std::wstring(126, L'T') + pair;
  EXPECT_EQ(TooltipText(texts, std::nullopt), std::wstring(126, L'T'));
  // 125 + 2 is exactly 127: the pair fits and must stay, which catches a cut that drops a final
  // pair without need.
  texts.title = std::wstring(125, L'T') + pair;
  EXPECT_EQ(TooltipText(texts, ModeItemText::Special), texts.title);
  EXPECT_EQ(TooltipText(texts, std::nullopt).size(), 127U);
}

}  // namespace
}  // namespace tessel
