/*
 * Checks Base64 encoding into a fixed-size wide-character array: the exact text, the returned
 * length, the terminator and the refusals. Several tests fill the array with '#' first, so a
 * refused call can be shown to have left it alone. The environment passed to the encoder supplies
 * its work buffer and keeps the error code that the tests read after a failed call.
 */
#include "monitor/base64.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace huxel {
namespace {

using Output = std::array<wchar_t, kBase64OutputCapacity>;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class FailingAllocation final : public Base64Environment {
 public:
  // Keeps the requested size before refusing, so the test can check how much the encoder asked
  // for.
  std::unique_ptr<char[]> AllocateWorkBuffer(std::size_t size) override {
    requested = size;
    return nullptr;
  }
  std::size_t requested = 0;
};

TEST(Base64, EncodesTheRfc4648TestVectorsWithPadding) {
  struct Case {
    std::string_view input;
    std::wstring_view expected;
  };
  const Case cases[] = {
      {"", L""},
      {"f", L"Zg=="},
      {"fo", L"Zm8="},
      {"foo", L"Zm9v"},
      {"foob", L"Zm9vYg=="},
      {"fooba", L"Zm9vYmE="},
      {"foobar", L"Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    CBase64 encoder;
    Output out;
    out.fill(L'#');
    const std::size_t length = encoder.Encode(Bytes(c.input), out);
    EXPECT_EQ(length, c.expected.size()) << c.input;
    // The view is built from a bare pointer and ends at the first null, so a missing terminator
    // would show up as trailing '#' characters.
    EXPECT_EQ(std::wstring_view(out.data()), c.expected) << c.input;
  }
}

TEST(Base64, UsesTheStandardAlphabetWithPlusAndSlash) {
  // These 48 bytes hold the 6-bit values 0 to 63 in order: 00 10 83 splits into 0, 1, 2, 3, giving
  // "ABCD".
  const std::vector<std::uint8_t> input{0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B, 0x30, 0xD3, 0x8F,
                                        0x41, 0x14, 0x93, 0x51, 0x55, 0x97, 0x61, 0x96, 0x9B, 0x71, 0xD7, 0x9F,
                                        0x82, 0x18, 0xA3, 0x92, 0x59, 0xA7, 0xA2, 0x9A, 0xAB, 0xB2, 0xDB, 0xAF,
                                        0xC3, 0x1C, 0xB3, 0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF, 0xBF};
  CBase64 encoder;
  Output out;
  EXPECT_EQ(encoder.Encode(input, out), 64u);
  EXPECT_EQ(std::wstring_view(out.data()), L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Base64, FillsTheBufferWith192BytesAndRefuses193) {
  Base64Environment environment;
  CBase64 encoder(environment);
  Output out;
  out.fill(L'#');
  // Bytes of 0xFF give 6-bit groups of 63, which is '/'; 192 / 3 * 4 = 256 characters without
  // padding, then the terminator.
  const std::vector<std::uint8_t> most(kBase64MaxInput, 0xFF);
  EXPECT_EQ(encoder.Encode(most, out), 256u);
  EXPECT_EQ(std::wstring_view(out.data(), 256), std::wstring(256, L'/'));
  EXPECT_EQ(out[256], L'\0');

  out.fill(L'#');
  const std::vector<std::uint8_t> tooMany(kBase64MaxInput + 1, 0xFF);
  EXPECT_EQ(encoder.Encode(tooMany, out), 0u);
  EXPECT_EQ(out[0], L'#') << "nothing may be written";
  EXPECT_EQ(environment.LastError(), kErrorInsufficientBuffer);
}

TEST(Base64, WithoutItsWorkBufferReturnsZeroWritesNothingAndReportsNotEnoughMemory) {
  FailingAllocation environment;
  CBase64 encoder(environment);
  Output out;
  out.fill(L'#');
  EXPECT_EQ(encoder.Encode(Bytes("foobar"), out), 0u);
  EXPECT_EQ(environment.requested, kBase64WorkBufferSize);
  EXPECT_EQ(environment.LastError(), kErrorNotEnoughMemory);
  EXPECT_EQ(out[0], L'#');
}

}  // namespace
}  // namespace huxel
