#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "common/byte_reader.h"

namespace {

using common::ByteReader;

constexpr std::array<std::uint8_t, 5> kBytes{0x11, 0x22, 0x33, 0x44, 0x00};
constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

struct ReadCase {
  const char* name;
  std::size_t offset;
  std::optional<std::uint8_t> u8;
  std::optional<std::uint16_t> u16;
  std::optional<std::uint32_t> u32;
};

// Each width reads little-endian up to the last byte it fits in, and nothing from there on; offsets
// near the top of size_t must not wrap around into the buffer.
constexpr std::array<ReadCase, 6> kReads{{
    {"first", 0, 0x11, 0x2211, 0x44332211},
    {"second", 1, 0x22, 0x3322, 0x00443322},
    {"u16 at the last pair", 3, 0x44, 0x0044, std::nullopt},
    {"u8 at the last byte", 4, 0x00, std::nullopt, std::nullopt},
    {"at the end", 5, std::nullopt, std::nullopt, std::nullopt},
    {"wrapping offset", kHuge, std::nullopt, std::nullopt, std::nullopt},
}};

TEST(ByteReader, ReadsLittleEndianOnlyInsideItsBytes) {
  const ByteReader reader(kBytes);
  for (const auto& read : kReads) {
    SCOPED_TRACE(read.name);
    EXPECT_EQ(reader.U8(read.offset), read.u8);
    EXPECT_EQ(reader.U16(read.offset), read.u16);
    EXPECT_EQ(reader.U32(read.offset), read.u32);
  }
}

TEST(ByteReader, EmptyBytesGiveNothing) {
  const ByteReader reader(std::span<const std::uint8_t>{});
  EXPECT_EQ(reader.U8(0), std::nullopt);
  EXPECT_EQ(reader.U16(0), std::nullopt);
  EXPECT_TRUE(reader.Bytes(0, 1).empty());
  EXPECT_TRUE(reader.Text(0).empty());
}

TEST(ByteReader, BytesAreCutAtTheEnd) {
  const ByteReader reader(kBytes);
  EXPECT_EQ(std::vector<std::uint8_t>(reader.Bytes(1, 2).begin(), reader.Bytes(1, 2).end()),
            (std::vector<std::uint8_t>{0x22, 0x33}));
  EXPECT_EQ(reader.Bytes(3, kHuge).size(), 2U);
  EXPECT_TRUE(reader.Bytes(5, 1).empty());
  EXPECT_TRUE(reader.Bytes(kHuge, kHuge).empty());
}

TEST(ByteReader, TextEndsAtZeroOrAtTheEnd) {
  constexpr std::array<std::uint8_t, 6> bytes{'a', 'b', 0, 'c', 'd', 'e'};
  const ByteReader reader(bytes);
  EXPECT_EQ(reader.Text(0).size(), 2U);
  EXPECT_TRUE(reader.Text(2).empty());
  EXPECT_EQ(reader.Text(3).size(), 3U);  // no terminator: up to the end, not past it
  EXPECT_EQ(reader.Text(3).data(), bytes.data() + 3);
  EXPECT_TRUE(reader.Text(6).empty());
  EXPECT_TRUE(reader.Text(kHuge).empty());
}

}  // namespace

namespace {

// Bytes of `size` zeros with the given values set.
std::vector<std::uint8_t> ZerosWith(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
  std::vector<std::uint8_t> bytes(size, 0);
  for (const auto& [at, value] : set) bytes[at] = value;
  return bytes;
}

TEST(ByteReader, FindZeroPairFindsOnlyPairsInside) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t from;
    std::optional<std::size_t> pair;
  } cases[] = {
      {"at the start", {0, 0, 1}, 0, 0},
      {"lone zeros are passed", {0, 1, 0, 2, 0, 0}, 0, 4},
      {"the last two bytes", {1, 2, 0, 0}, 0, 2},
      {"a zero at the very end is no pair", {1, 0, 2, 0}, 0, std::nullopt},
      {"from inside a pair", {1, 0, 0, 0}, 2, 2},
      {"after the last pair", {0, 0, 1, 0}, 1, std::nullopt},
      {"far into a long area", ZerosWith(1000, {{0, 1}, {2, 1}, {4, 1}}), 1, 5},
      {"no pair in a long area", std::vector<std::uint8_t>(1000, 7), 0, std::nullopt},
      {"empty", {}, 0, std::nullopt},
      {"at the end", {0, 0}, 2, std::nullopt},
      {"wrapping offset", {0, 0}, kHuge, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ByteReader(c.bytes).FindZeroPair(c.from), c.pair) << c.name;
  }
}

TEST(ByteReader, SkipZerosStopsAtTheFirstOtherByte) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t from;
    std::size_t other;
  } cases[] = {
      {"no zeros", {5, 0}, 0, 0},
      {"a short run", {0, 0, 0, 9}, 0, 3},
      // Runs longer than the blocks the search compares at once, ending inside and at a block's edge.
      {"a long run", ZerosWith(1000, {{700, 1}}), 0, 700},
      {"a run of exactly one block", ZerosWith(600, {{256, 1}}), 0, 256},
      {"from inside a long run", ZerosWith(1000, {{3, 1}, {999, 2}}), 4, 999},
      {"only zeros", std::vector<std::uint8_t>(1000, 0), 10, 1000},
      {"at the end", {0, 0}, 2, 2},
      {"wrapping offset", {0, 0}, kHuge, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ByteReader(c.bytes).SkipZeros(c.from), c.other) << c.name;
  }
}

}  // namespace
