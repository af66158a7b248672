// Preparation of the support page address read from "FnKeyConfig.ini".
#pragma once

#include <string>
#include <string_view>

namespace tessel {

// The marker that selects the built-in support address wherever it appears (case-sensitive).
inline constexpr std::wstring_view kDefaultUrlMarker = L"DEFAULT";

bool SelectsBuiltInUrl(std::wstring_view configured);

// Every occurrence of `token` replaced, left to right, without rescanning inserted text.
std::wstring ReplaceAll(std::wstring_view text, std::wstring_view token, std::wstring_view replacement);

// A configured address that selects the built-in one stays as it is (the key handler tests the marker
// again); otherwise every "V_SKU" becomes the SKU number, then every "V_SER" the serial number.
std::wstring PrepareSupportUrl(std::wstring_view configured, std::wstring_view sku, std::wstring_view serial);

}  // namespace tessel
