// The tray's three texts (tooltip and balloon title, the two mode names) from the language section of
// "FnKeyConfig.ini" that the system's default language selects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

}  // namespace tessel
