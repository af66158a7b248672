// The stress run's record checker must see every fault it is there to count: a stream with a record
// dropped, repeated, swapped or with one byte changed anywhere is never counted clean.
#include <gtest/gtest.h>

#include <vector>

#include "tests/stress/record_stream.h"

namespace tessel::stress {
namespace {

// The tally starts with sequence 0 expected, so a stream handed in here must begin at record 0 to
// come out clean.
StreamTally Check(const std::vector<RecordBytes>& stream) {
  StreamTally tally;
  for (const auto& record : stream) Tally(tally, record);
  return tally;
}

std::vector<RecordBytes> Stream(std::uint32_t count) {
  std::vector<RecordBytes> stream;
  for (std::uint32_t s = 0; s < count; ++s) stream.push_back(StressRecord(s));
  return stream;
}

TEST(RecordStream, AnIntactStreamIsClean) {
  const StreamTally tally = Check(Stream(1000));
  EXPECT_TRUE(tally.Clean());
  EXPECT_EQ(tally.received, 1000U);
  // Clean() can't notice records missing from the end, because no later record reveals the gap.
  // The next expected sequence does.
  EXPECT_EQ(tally.next, 1000U);
}

TEST(RecordStream, EveryFaultIsCounted) {
  struct Case {
    const char* fault;
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    void (*apply)(std::vector<RecordBytes>&);
    std::uint64_t lost, repeated, corrupted;
  };
  // The counts are exact, not just nonzero. In the swap, 21 arrives while 20 is expected: one
  // lost, 22 expected next, and then 20 counts as a repeat. In the last case 3230 arrives at 30,
  // so 3,200 are lost, and the 69 records from 31 to 99 all fall behind.
  const Case cases[] = {
      {"one dropped", [](auto& s) { s.erase(s.begin() + 10); }, 1, 0, 0},
      {"a run dropped", [](auto& s) { s.erase(s.begin() + 10, s.begin() + 42); }, 32, 0, 0},
      {"one repeated", [](auto& s) { s.insert(s.begin() + 11, s[10]); }, 0, 1, 0},
      {"an old one replayed", [](auto& s) { s.insert(s.begin() + 50, s[3]); }, 0, 1, 0},
      {"two swapped", [](auto& s) { std::swap(s[20], s[21]); }, 1, 1, 0},
      {"a report byte changed", [](auto& s) { s[30][10] ^= 1; }, 0, 0, 1},
      {"an ignored byte changed", [](auto& s) { s[30][39] ^= 0x80; }, 0, 0, 1},
      {"the header changed", [](auto& s) { s[30][0] ^= 1; }, 0, 0, 1},
      // A ring slot refilled too early: a record 3,200 later shows up, and the rest look like repeats.
      {"overwritten by a later record", [](auto& s) { s[30] = StressRecord(3230); }, 3200, 69, 0},
  };
  for (const auto& c : cases) {
    // A fresh stream for each case keeps one fault from carrying over into the next.
    auto stream = Stream(100);
    c.apply(stream);
    const StreamTally tally = Check(stream);
    EXPECT_FALSE(tally.Clean()) << c.fault;
    EXPECT_EQ(tally.lost, c.lost) << c.fault;
    EXPECT_EQ(tally.repeated, c.repeated) << c.fault;
    EXPECT_EQ(tally.corrupted, c.corrupted) << c.fault;
  }
}

TEST(RecordStream, EachRecordYieldsTheEventOfItsReport) {
  // Even records press F-key (s/2)%12+1, odd ones release it.
  for (std::uint32_t s : {0U, 1U, 22U, 23U, 24U, 999999U}) {
    const RecordBytes record = StressRecord(s);
    const ExpectedEvent event = StressEvent(s);
    EXPECT_EQ(record[6], 6) << s;
    EXPECT_EQ(record[7], 8) << s;
    if (s % 2 == 0) {
      EXPECT_EQ(record[10], 0x3A + (s / 2) % 12) << s;
      EXPECT_EQ(event.code, 0xF1 + (s / 2) % 12) << s;
      EXPECT_EQ(event.state, 1U) << s;
    } else {
      for (int i = 10; i < 16; ++i) EXPECT_EQ(record[static_cast<std::size_t>(i)], 0) << s;
      // A release must carry the code of the press just before it: 22 and 23 both give 0xFC.
      EXPECT_EQ(event.code, StressEvent(s - 1).code) << s;
      EXPECT_EQ(event.state, 0U) << s;
    }
  }
}

TEST(RecordStream, BatchesCarryTheirCountAndConsecutiveRecords) {
  BatchBytes batch{};
  FillBatch(batch, 500, 7);
  EXPECT_EQ(batch[0], 7);
  EXPECT_EQ(batch[1] | batch[2] | batch[3], 0);
  StreamTally tally;
  // Without this, the jump from 0 to 500 would be counted as 500 lost records.
  tally.next = 500;
  for (std::size_t i = 0; i < 7; ++i) {
    Tally(tally, std::span<const std::uint8_t, kRecordSize>(batch.data() + 4 + i * kRecordSize, kRecordSize));
  }
  EXPECT_TRUE(tally.Clean());
  EXPECT_EQ(tally.next, 507U);
  // Seven records end at byte 284; the unused slots from there to the end must be zero.
  for (std::size_t i = 4 + 7 * kRecordSize; i < kBatchSize; ++i) ASSERT_EQ(batch[i], 0) << i;
}

}  // namespace
}  // namespace tessel::stress
