#include "capture/reader_loop.h"

#include <algorithm>
#include <array>

namespace huxel {
namespace {

// The records of a completed batch read; the slot's bytes beyond what the driver returned are cleared,
// so that nothing of the batch the slot held before can be taken for this one.
std::uint32_t TakeReturnedRecords(std::span<std::uint8_t, kCaptureBatchSize> slot, std::size_t bytes) {
  const std::uint32_t count = ReturnedRecordCount(slot, bytes);
  std::fill(slot.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, kCaptureBatchSize)), slot.end(),
            std::uint8_t{0});
  return count;
}

}  // namespace

ReaderEnd RunReaderLoop(ReaderPort& port, BatchRing& ring) {
  std::size_t slot = 0;
  // Answers in a row that brought no record. Only a read that delivers a record ends the row: whatever
  // else the driver answers at once (no word, an unknown word, a plug word, "ready" and then a failed or
  // empty read) cannot keep the reader asking at full speed.
  int emptyInARow = 0;
  const auto oneMoreEmpty = [&emptyInARow] { return ++emptyInARow >= kEmptyAnswerLimit; };
  while (port.Running()) {
    std::array<std::uint8_t, kStatusWordSize> reply{};
    const DeviceAnswer status = port.GetStatus(reply);
    if (status.kind == DeviceAnswer::Kind::Failed) return ReaderEnd::StatusFailed;
    if (status.kind == DeviceAnswer::Kind::Cancelled) {
      if (!port.Running()) return ReaderEnd::Stopped;
      if (oneMoreEmpty()) return ReaderEnd::StatusFailed;
      continue;
    }
    const auto word =
        DecodeStatusWord(std::span<const std::uint8_t>(reply).first(std::min(status.bytes, reply.size())));
    if (!word || *word != STATUS_RECORDS_READY) {
      if (word && (*word == STATUS_DEVICE_PLUG_OUT || *word == STATUS_DEVICE_PLUG_IN)) {
        port.PlugEvent(*word == STATUS_DEVICE_PLUG_IN);
      }
      if (oneMoreEmpty()) return ReaderEnd::StatusFailed;
      continue;
    }
    // Never refill a slot whose records still wait in the window's queue.
    while (!ring.SlotFree(slot)) {
      if (!port.Running()) return ReaderEnd::Stopped;
      if (ring.BeginWait(slot)) port.WaitForRing();
      ring.EndWait();
    }
    const auto buffer = ring.Slot(slot);
    const DeviceAnswer read = port.ReadBatch(buffer);
    if (read.kind != DeviceAnswer::Kind::Completed) {
      // Skip the batch; the slot stays.
      if (port.Running() && oneMoreEmpty()) return ReaderEnd::StatusFailed;
      continue;
    }
    const std::uint32_t count = TakeReturnedRecords(buffer, read.bytes);
    ring.Publish(slot, count);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!port.PostRecord(ring.RecordAddress(slot, i))) ring.Drop(slot, i);  // that record is lost
    }
    slot = (slot + 1) % BatchRing::kSlots;
    if (count > 0) {
      emptyInARow = 0;
    } else if (oneMoreEmpty()) {
      return ReaderEnd::StatusFailed;
    }
  }
  return ReaderEnd::Stopped;
}

}  // namespace huxel
