#include "tray/support_url.h"

namespace tessel {

bool SelectsBuiltInUrl(std::wstring_view configured) {
  return configured.find(kDefaultUrlMarker) != std::wstring_view::npos;
}

std::wstring ReplaceAll(std::wstring_view text, std::wstring_view token, std::wstring_view replacement) {
  std::wstring out;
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
