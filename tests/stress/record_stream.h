// The records of the long stress run and how each one is checked where it arrives. Record s carries s
// in its header (bytes 0-3) with a check word (bytes 4-5), a keyboard report that presses F-key
// (s/2)%12+1 for even s and releases everything for odd s, and s-derived filler in the bytes the
// decoder ignores, so that any byte changed, any record lost, repeated or out of order is seen. In
// standard mode each record yields exactly one key event and no stroke or timer:
// event s = (0xF1 + (s/2)%12, s even ? press : release).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tessel::stress {

inline constexpr std::size_t kRecordSize = 40;
inline constexpr std::size_t kRecordsPerBatch = 32;
inline constexpr std::size_t kBatchSize = 4 + kRecordsPerBatch * kRecordSize;

using RecordBytes = std::array<std::uint8_t, kRecordSize>;
using BatchBytes = std::array<std::uint8_t, kBatchSize>;

RecordBytes StressRecord(std::uint32_t sequence);

struct ExpectedEvent {
  std::uint32_t code;
  std::uint32_t state;
};
ExpectedEvent StressEvent(std::uint32_t sequence);

// Records in batch `batch` of the stream: mostly full batches, every 8th a partial one and every 97th
// an empty one, so that partial and empty reads are part of the load.
std::uint32_t BatchRecordCount(std::uint64_t batch);
// Fills `out` with `count` records from `firstSequence` on.
void FillBatch(BatchBytes& out, std::uint32_t firstSequence, std::uint32_t count);

// What the receiving side found, record by record.
struct StreamTally {
  std::uint64_t received = 0;
  std::uint64_t lost = 0;       // sequences skipped
  std::uint64_t repeated = 0;   // a sequence seen before (or one going backwards)
  std::uint64_t corrupted = 0;  // bytes that differ from the record sent with that sequence
  std::uint32_t next = 0;       // the sequence expected next
  bool Clean() const { return lost == 0 && repeated == 0 && corrupted == 0; }
};
// Checks one arriving record against the stream.
void Tally(StreamTally& tally, std::span<const std::uint8_t, kRecordSize> record);

}  // namespace tessel::stress
