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

// The built-in support page: the maker's support host, the SKU number as the model, the serial number.
inline constexpr std::string_view kSupportHost = "http://support.tavro.com";

// Percent-encodes everything but the unreserved characters (RFC 3986). Firmware texts go into the
// address this way, so that a stray '&', '#', space or quote cannot change the query or split the
// browser's command line; ordinary model and serial numbers come out unchanged.
std::string PercentEncode(std::string_view text);

// kSupportHost + "/keyhelp/?model=<sku>&os=Win8&serial=<serial>", both values percent-encoded. Built
// at full length: a cut address would open a wrong page.
std::string BuildBuiltInSupportUrl(std::string_view sku, std::string_view serial);

// A configured address that selects the built-in one stays as it is (the key handler tests the marker
// again); otherwise every "V_SKU" becomes the SKU number, then every "V_SER" the serial number.
std::wstring PrepareSupportUrl(std::wstring_view configured, std::wstring_view sku, std::wstring_view serial);

}  // namespace tessel
