// The tray's three texts (tooltip and balloon title, the two mode names) from the language section of
// "FnKeyConfig.ini" that the system's default language selects, and the tooltip made of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tray/tray_reactions.h"

namespace tessel {

// Section of the configuration file for a system default language identifier.
std::wstring_view LanguageSection(std::uint16_t languageId);

struct TrayTexts {
  std::wstring title;
  std::wstring standard;
  std::wstring special;
};

// Reads a key of a section with its default, as GetPrivateProfileStringW does (259 characters at most).
using ProfileReader =
    std::function<std::wstring(std::wstring_view section, std::wstring_view key, std::wstring_view fallback)>;

// "APTitleStr", "StandardStr" and "SpecialStr", in this order, with their English defaults.
TrayTexts ReadTrayTexts(std::uint16_t languageId, const ProfileReader& read);

// The text a mode's menu item shows.
const std::wstring& ModeText(const TrayTexts& texts, ModeItemText mode);

// The tooltip's field holds this many characters and a terminating zero.
inline constexpr std::size_t kTooltipChars = 127;
// Between the title and the mode in the tooltip: a spaced en dash reads as a pause in every language
// of the file, where a colon would clash with the titles that end in one or use a full-width form.
inline constexpr std::wstring_view kTooltipSeparator = L" \u2013 ";
// The tooltip: the title, then the mode the icon shows (title alone until a mode is shown), cut to
// the field without leaving half of a surrogate pair at the end.
std::wstring TooltipText(const TrayTexts& texts, std::optional<ModeItemText> mode);

}  // namespace tessel
