// Upper-case hexadecimal texts of bytes and numbers, for logs, rows and recorded calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

namespace common {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The two digits of a byte: "0A".
template <typename Char = char>
std::basic_string<Char> HexByte(std::uint8_t value) {
  return {static_cast<Char>(kHexDigits[value >> 4]), static_cast<Char>(kHexDigits[value & 15])};
}

// Each byte as two digits, one space between: "01 10 02".
template <typename Char = char>
std::basic_string<Char> HexBytes(std::span<const std::uint8_t> bytes) {
  std::basic_string<Char> text;
  for (const std::uint8_t b : bytes) {
    if (!text.empty()) text += static_cast<Char>(' ');
    text += HexByte<Char>(b);
  }
  return text;
}

// The low `digits` digits (at most 16) of a number, leading zeros kept: HexDigits(0x2A, 4) is "002A".
template <typename Char = char>
std::basic_string<Char> HexDigits(std::uint64_t value, int digits) {
  std::basic_string<Char> text;
  for (int shift = 4 * (std::min(digits, 16) - 1); shift >= 0; shift -= 4) {
    text += static_cast<Char>(kHexDigits[(value >> shift) & 15]);
  }
  return text;
}

}  // namespace common
