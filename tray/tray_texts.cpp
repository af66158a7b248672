#include "tray/tray_texts.h"

#include <array>

namespace tessel {
namespace {

constexpr std::uint16_t kChinese = 0x04;
constexpr std::uint16_t kSpanish = 0x0A;
constexpr std::uint16_t kFrench = 0x0C;
constexpr std::uint16_t kJapanese = 0x11;

struct ChineseRegion {
  std::uint16_t sublanguage;
  std::wstring_view section;
};
// Taiwan and PRC as the file names them; Hong Kong and Macao read Traditional and Singapore Simplified
// characters, so they get those sections rather than empty menu items.
constexpr std::array<ChineseRegion, 5> kChineseRegions{{
    {1, L"Chinese_Traditional"},
    {2, L"Chinese_Simplified"},
    {3, L"Chinese_Traditional"},  // Hong Kong
    {4, L"Chinese_Simplified"},   // Singapore
    {5, L"Chinese_Traditional"},  // Macao
}};

}  // namespace

std::wstring_view LanguageSection(std::uint16_t languageId) {
  const std::uint16_t primary = languageId & 0x3FF;
  const std::uint16_t sublanguage = languageId >> 10;
  switch (primary) {
    case kChinese:
      for (const auto& region : kChineseRegions) {
        if (region.sublanguage == sublanguage) return region.section;
      }
      return L"English";  // any other Chinese locale: the English texts rather than none
    case kSpanish:
      return L"Spanish";
    case kFrench:
      return L"Frence";  // the section name the configuration files use
    case kJapanese:
      return L"Japanese";
    default:
      return L"English";
  }
}

TrayTexts ReadTrayTexts(std::uint16_t languageId, const ProfileReader& read) {
  const std::wstring_view section = LanguageSection(languageId);
  TrayTexts texts;
  texts.title = read(section, L"APTitleStr", L"Function Keys mode");
  texts.standard = read(section, L"StandardStr", L"Standard F1-F12 mode");
  texts.special = read(section, L"SpecialStr", L"Special function mode");
  return texts;
}

const std::wstring& ModeText(const TrayTexts& texts, ModeItemText mode) {
  return mode == ModeItemText::Special ? texts.special : texts.standard;
}

std::wstring TooltipText(const TrayTexts& texts, std::optional<ModeItemText> mode) {
  std::wstring tip = texts.title;
  if (mode) tip.append(kTooltipSeparator).append(ModeText(texts, *mode));
  if (tip.size() <= kTooltipChars) return tip;
  tip.resize(kTooltipChars);
  constexpr wchar_t kHighSurrogateFirst = 0xD800;
  constexpr wchar_t kHighSurrogateLast = 0xDBFF;
  if (tip.back() >= kHighSurrogateFirst && tip.back() <= kHighSurrogateLast) tip.pop_back();
  return tip;
}

}  // namespace tessel
