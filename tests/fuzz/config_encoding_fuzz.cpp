// Texts typed into the monitor's editors, of any length and content, through the configuration
// value's double encoding and the device table. Checks that the encoder never writes past its buffer
// (the sanitizers watch), that every text of up to 36 characters comes out and decodes back to itself,
// that longer ones are refused, and that the table refuses what it has no room for.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "capture/device_masks.h"
#include "monitor/capture_config.h"
#include "monitor/device_table.h"

namespace {

using namespace huxel;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::optional<std::vector<std::uint8_t>> Decode(std::wstring_view text) {
  static constexpr std::wstring_view kAlphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const wchar_t c = text[at + i];
      std::size_t value = 0;
      if (c == L'=') {
        ++padding;
      } else {
        value = kAlphabet.find(c);
        if (value == std::wstring_view::npos || padding != 0) return std::nullopt;
      }
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    if (padding > 2 || (padding != 0 && at + 4 != text.size())) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

std::wstring FromUtf16Le(const std::vector<std::uint8_t>& bytes) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
  return text;
}

// UTF-16 code units, two bytes each, as the editors hand them over.
std::wstring Text(const std::uint8_t* data, std::size_t size) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring plain = Text(data, size);
  CBase64 encoder;
  const auto value = EncodeConfigValue(encoder, plain);
  Check(value.has_value() == (plain.size() <= kConfigValueMaxChars));
  if (value) {
    Check(value->size() <= kBase64MaxOutput);
    const auto first = Decode(*value);
    Check(first.has_value());
    const auto original = Decode(FromUtf16Le(*first));
    Check(original.has_value());
    Check(FromUtf16Le(*original) == plain);
  }

  // The same text split into name, VID and PID at the first two commas, added until the table is full.
  DeviceTable table;
  const std::size_t comma1 = plain.find(L',');
  const std::size_t comma2 = comma1 == std::wstring::npos ? std::wstring::npos : plain.find(L',', comma1 + 1);
  const std::wstring name = plain.substr(0, comma1);
  const std::wstring vid = comma1 == std::wstring::npos ? L"" : plain.substr(comma1 + 1, comma2 - comma1 - 1);
  const std::wstring pid = comma2 == std::wstring::npos ? L"" : plain.substr(comma2 + 1);
  const bool fits = name.size() <= 259 && vid.size() <= 4 && pid.size() <= 4;
  for (int i = 0; i < 21; ++i) {
    const DeviceAddResult result = table.Add(name, vid, pid);
    Check((result == DeviceAddResult::Added) == (fits && i < 20));
  }
  Check(table.DeviceCount() == (fits ? 20 : 0));
  for (const DeviceEntry& entry : table.Entries()) {
    Check(entry.name.back() == L'\0' && entry.vidText.back() == L'\0' && entry.pidText.back() == L'\0');
    Check(entry.vid == ParseHexNumber(entry.VidText()) && entry.pid == ParseHexNumber(entry.PidText()));
  }
  Check(DeviceMaskRequests(table, true).size() == table.Entries().size());
  while (table.DeviceCount() > 0) Check(table.Del(static_cast<std::size_t>(table.DeviceCount()) / 2));
  return 0;
}
