#include <gtest/gtest.h>

#include <vector>

#include "firmware/command_block.h"

namespace tessel {
namespace {

// The expected block: the given leading bytes, zeros up to 64.
CommandBlock Expected(std::initializer_list<std::uint8_t> leading) {
  CommandBlock block{};
  std::copy(leading.begin(), leading.end(), block.begin());
  return block;
}

std::vector<std::uint8_t> Counting(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(0x80 + i);
  return bytes;
}

struct BlockCase {
  const char* name;
  std::uint8_t command;
  std::vector<std::uint8_t> data;
  int length;
  CommandBlock expected;
};

TEST(CommandBlock, Layout) {
  const std::vector<std::uint8_t> sixty = Counting(60);
  CommandBlock full = Expected({0x01, 0x10, 0x07, 0x3C});
  std::copy(sixty.begin(), sixty.end(), full.begin() + 4);

  const BlockCase cases[] = {
      // Data given with length 0 is not copied.
      {"length 0", 0x02, {0xAA, 0xBB}, 0, Expected({0x01, 0x10, 0x02, 0x00})},
      {"special mode", 0x05, {0x22, 0x0E, 0x77}, 3, Expected({0x01, 0x10, 0x05, 0x03, 0x22, 0x0E, 0x77})},
      // Only `length` bytes are taken from a longer buffer.
      {"hot key", 0x05, {0x03, 0xA2, 0x0B, 0xEE}, 3, Expected({0x01, 0x10, 0x05, 0x03, 0x03, 0xA2, 0x0B})},
      {"60 bytes fill the block", 0x07, sixty, 60, full},
      // The length byte is the argument's low 8 bits; no data is copied.
      {"negative length", 0x04, {0x22, 0x0E}, -1, Expected({0x01, 0x10, 0x04, 0xFF})},
      {"most negative length", 0x04, {0x22, 0x0E}, -256, Expected({0x01, 0x10, 0x04, 0x00})},
  };
  for (const auto& c : cases) {
    const auto block = BuildCommandBlock(c.command, c.data, c.length);
    ASSERT_TRUE(block.has_value()) << c.name;
    EXPECT_EQ(*block, c.expected) << c.name;
  }
}

TEST(CommandBlock, RefusesWhatWouldOverrunABuffer) {
  const std::vector<std::uint8_t> plenty = Counting(64);
  // 61 bytes would write past the block, even when the caller has them.
  EXPECT_FALSE(BuildCommandBlock(0x05, plenty, 61).has_value());
  EXPECT_FALSE(BuildCommandBlock(0x05, plenty, 1000).has_value());
  // A length beyond the data given would read past the caller's buffer.
  const std::vector<std::uint8_t> two{0x22, 0x0E};
  EXPECT_FALSE(BuildCommandBlock(0x05, two, 3).has_value());
  EXPECT_FALSE(BuildCommandBlock(0x05, {}, 1).has_value());
  // No data at all is fine when none is asked for.
  EXPECT_EQ(BuildCommandBlock(0x04, {}, 0), Expected({0x01, 0x10, 0x04, 0x00}));
}

}  // namespace
}  // namespace tessel
