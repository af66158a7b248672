// The support page address from firmware texts and the configured address, all three from the input
// (split at NUL bytes). Checks the percent-encoding both ways (only unreserved characters and %XX come
// out, and decoding gives the text back), that the built-in address has its three fields in place
// whatever the texts hold, and the placeholder replacement against a plain reference.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tray/support_url.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(std::string_view encoded) {
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      Check(Unreserved(encoded[i]));
      out += encoded[i];
      continue;
    }
    Check(i + 2 < encoded.size());
    const int high = HexValue(encoded[i + 1]);
    const int low = HexValue(encoded[i + 2]);
    Check(high >= 0 && low >= 0);
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Left to right, no rescanning of what was put in: the plainest way to say it.
std::wstring Reference(std::wstring_view text, std::wstring_view token, std::wstring_view replacement) {
  std::wstring out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!token.empty() && text.substr(i, token.size()) == token) {
      out += replacement;
      i += token.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && parts.size() < 3) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  parts.resize(3);
  const std::string& sku = parts[0];
  const std::string& serial = parts[1];

  for (const auto& text : {sku, serial}) Check(Decode(tessel::PercentEncode(text)) == text);

  const std::string address = tessel::BuildBuiltInSupportUrl(sku, serial);
  const std::string head = std::string(tessel::kSupportHost) + "/keyhelp/?model=";
  const std::string middle = "&os=Win8&serial=";
  Check(address.rfind(head, 0) == 0);
  // The encoded texts hold no '&': the only two are the address's own.
  const std::size_t at = address.find(middle, head.size());
  Check(at != std::string::npos && address.find('&') == at);
  Check(address.find('&', at + middle.size()) == std::string::npos);
  Check(Decode(std::string_view(address).substr(head.size(), at - head.size())) == sku);
  Check(Decode(std::string_view(address).substr(at + middle.size())) == serial);

  const std::wstring configured(parts[2].begin(), parts[2].end());
  const std::wstring wideSku(sku.begin(), sku.end());
  const std::wstring wideSerial(serial.begin(), serial.end());
  const std::wstring prepared = tessel::PrepareSupportUrl(configured, wideSku, wideSerial);
  if (tessel::SelectsBuiltInUrl(configured)) {
    Check(prepared == configured);
  } else {
    Check(prepared == Reference(Reference(configured, L"V_SKU", wideSku), L"V_SER", wideSerial));
  }
  return 0;
}
