/*
 * Builds every record from its sequence number alone, so the receiving side needs no copy of what
 * was sent. FillBatch packs consecutive records behind a count, and Tally reads the sequence out
 * of an arriving record, builds that record again and compares all 40 bytes before judging its
 * place in the stream.
 */
#include "tests/stress/record_stream.h"

#include <algorithm>
#include <cstring>

namespace tessel::stress {
namespace {

constexpr std::uint8_t kKeyboardKind = 6;
constexpr std::uint8_t kKeyboardLength = 8;

// The product wraps at 32 bits and its upper half is kept: sequence 1 gives 0x9E37, stored as
// 0x37, 0x9E.
std::uint16_t CheckWord(std::uint32_t sequence) { return static_cast<std::uint16_t>((sequence * 2654435761U) >> 16); }

std::uint32_t SequenceOf(std::span<const std::uint8_t, kRecordSize> record) {
  return static_cast<std::uint32_t>(record[0]) | (static_cast<std::uint32_t>(record[1]) << 8) |
         (static_cast<std::uint32_t>(record[2]) << 16) | (static_cast<std::uint32_t>(record[3]) << 24);
}

}  // namespace

RecordBytes StressRecord(std::uint32_t sequence) {
  RecordBytes record{};
  for (int i = 0; i < 4; ++i) record[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sequence >> (8 * i));
  const std::uint16_t check = CheckWord(sequence);
  record[4] = static_cast<std::uint8_t>(check & 0xFF);
  record[5] = static_cast<std::uint8_t>(check >> 8);
  record[6] = kKeyboardKind;
  record[7] = kKeyboardLength;
  // Report: modifiers and the reserved byte carry filler; bytes 2-7 hold the key, if any.
  record[8] = static_cast<std::uint8_t>(sequence * 7);
  record[9] = static_cast<std::uint8_t>(sequence >> 3);
  // For odd sequences byte 10 stays 0, which makes the report a release. Sequence 22 gives 0x45,
  // and 24 wraps to 0x3A.
  if (sequence % 2 == 0) record[10] = static_cast<std::uint8_t>(0x3A + (sequence / 2) % 12);
  // Past the report's 8 bytes: filler the decoder never reads.
  for (std::size_t i = 16; i < kRecordSize; ++i) record[i] = static_cast<std::uint8_t>(sequence + i * 31);
  return record;
}

ExpectedEvent StressEvent(std::uint32_t sequence) { return {0xF1U + (sequence / 2) % 12, sequence % 2 == 0 ? 1U : 0U}; }

std::uint32_t BatchRecordCount(std::uint64_t batch) {
  // This test comes first, so batch 775, which meets both conditions, is empty. Partial batches
  // hold 1 to 31 records: batch 7 has 8.
  if (batch % 97 == 96) return 0;
  if (batch % 8 == 7) return 1 + static_cast<std::uint32_t>(batch % 31);
  return kRecordsPerBatch;
}

void FillBatch(BatchBytes& out, std::uint32_t firstSequence, std::uint32_t count) {
  out.fill(0);
  const auto stored = static_cast<std::int32_t>(count);
  std::memcpy(out.data(), &stored, sizeof(stored));
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, kRecordsPerBatch); ++i) {
    const RecordBytes record = StressRecord(firstSequence + i);
    std::memcpy(out.data() + 4 + i * kRecordSize, record.data(), kRecordSize);
  }
}

void Tally(StreamTally& tally, std::span<const std::uint8_t, kRecordSize> record) {
  ++tally.received;
  const std::uint32_t sequence = SequenceOf(record);
  const RecordBytes expected = StressRecord(sequence);
  if (!std::equal(record.begin(), record.end(), expected.begin())) {
    // The header itself may be what changed: count it and go on with the next sequence expected.
    ++tally.corrupted;
    ++tally.next;
    return;
  }
  if (sequence < tally.next) {
    ++tally.repeated;
    return;
  }
  // With 10 expected, sequence 12 adds 2 lost and 13 is expected next. A repeat leaves `next`
  // alone.
  tally.lost += sequence - tally.next;
  tally.next = sequence + 1;
}

}  // namespace tessel::stress
