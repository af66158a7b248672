/*
 * Checks the hexadecimal text helpers in narrow and wide characters: two-digit bytes, spaced byte
 * lists, and numbers padded or cut to a digit count.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "common/hex.h"

namespace {

TEST(Hex, ByteIsTwoUpperCaseDigits) {
  EXPECT_EQ(common::HexByte(0x00), "00");
  EXPECT_EQ(common::HexByte(0x0A), "0A");
  EXPECT_EQ(common::HexByte(0xFE), "FE");
  EXPECT_EQ(common::HexByte<wchar_t>(0x7B), L"7B");
}

TEST(Hex, BytesAreSeparatedBySingleSpaces) {
  constexpr std::array<std::uint8_t, 3> bytes{0x01, 0x10, 0xFF};
  EXPECT_EQ(common::HexBytes(bytes), "01 10 FF");
  EXPECT_EQ(common::HexBytes(std::span(bytes).first(1)), "01");
  EXPECT_EQ(common::HexBytes({}), "");
}

TEST(Hex, DigitsKeepLeadingZerosAndDropHighDigits) {
  EXPECT_EQ(common::HexDigits(0x2A, 4), "002A");
  EXPECT_EQ(common::HexDigits<wchar_t>(0x1234ABCD, 8), L"1234ABCD");
  EXPECT_EQ(common::HexDigits(0x123456789ULL, 8), "23456789");
  // A 64-bit value has 16 digits at most, and a larger count adds no zeros: 20 asked for, 16
  // given.
  EXPECT_EQ(common::HexDigits(0xFEDCBA9876543210ULL, 20), "FEDCBA9876543210");
  EXPECT_EQ(common::HexDigits(5, 0), "");
}

}  // namespace
