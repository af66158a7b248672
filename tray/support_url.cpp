/*
 * Turns a configured or built-in support address into its final text, keeping no state between
 * calls. BuildBuiltInSupportUrl encodes its two values itself, while PrepareSupportUrl inserts
 * them as given, so its caller must encode them first.
 */
#include "tray/support_url.h"

namespace tessel {

std::string PercentEncode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and its shift would index
    // outside kDigits.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      // High half first: '&' is 0x26, so 2 and then 6 give "%26".
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

std::string BuildBuiltInSupportUrl(std::string_view sku, std::string_view serial) {
  return std::string(kSupportHost) + "/keyhelp/?model=" + PercentEncode(sku) +
         "&os=Win8&serial=" + PercentEncode(serial);
}

bool SelectsBuiltInUrl(std::wstring_view configured) {
  return configured.find(kDefaultUrlMarker) != std::wstring_view::npos;
}

std::wstring ReplaceAll(std::wstring_view text, std::wstring_view token, std::wstring_view replacement) {
  std::wstring out;
  // An empty token matches at every position without moving `from`, so the loop would never end.
  if (token.empty()) return std::wstring(text);
  std::size_t from = 0;
  for (std::size_t at = text.find(token); at != std::wstring_view::npos; at = text.find(token, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + token.size();
  }
  out.append(text.substr(from));
  return out;
}

std::wstring PrepareSupportUrl(std::wstring_view configured, std::wstring_view sku, std::wstring_view serial) {
  if (SelectsBuiltInUrl(configured)) return std::wstring(configured);
  return ReplaceAll(ReplaceAll(configured, L"V_SKU", sku), L"V_SER", serial);
}

}  // namespace tessel
