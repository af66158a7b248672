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
  int failedInARow = 0;
  while (port.Running()) {
    std::array<std::uint8_t, kStatusWordSize> reply{};
    const DeviceAnswer status = port.GetStatus(reply);
    if (status.kind == DeviceAnswer::Kind::Failed) return ReaderEnd::StatusFailed;
    if (status.kind == DeviceAnswer::Kind::Cancelled) {
      if (!port.Running()) return ReaderEnd::Stopped;
      if (++failedInARow >= kFailedAnswerLimit) return ReaderEnd::StatusFailed;
      continue;
    }
    const auto word =
        DecodeStatusWord(std::span<const std::uint8_t>(reply).first(std::min(status.bytes, reply.size())));
    // "Ready" is only as good as the read it announces: the row of failures goes on until that read.
    if (!word || *word != STATUS_RECORDS_READY) failedInARow = 0;
    if (!word) continue;
    if (*word == STATUS_RECORDS_READY) {
      // Never refill a slot whose records still wait in the window's queue.
      while (!ring.SlotFree(slot)) {
        if (!port.Running()) return ReaderEnd::Stopped;
        if (ring.BeginWait(slot)) port.WaitForRing();
        ring.EndWait();
      }
      const auto buffer = ring.Slot(slot);
      const DeviceAnswer read = port.ReadBatch(buffer);
      if (read.kind != DeviceAnswer::Kind::Completed) {
        // Skip the batch; the slot stays. A driver failing every read it announces ends the reader.
        if (port.Running() && ++failedInARow >= kFailedAnswerLimit) return ReaderEnd::StatusFailed;
        continue;
      }
      failedInARow = 0;
      const std::uint32_t count = TakeReturnedRecords(buffer, read.bytes);
      ring.Publish(slot, count);
      for (std::uint32_t i = 0; i < count; ++i) {
        if (!port.PostRecord(ring.RecordAddress(slot, i))) ring.Drop(slot, i);  // that record is lost
      }
      slot = (slot + 1) % BatchRing::kSlots;
    } else if (*word == STATUS_DEVICE_PLUG_OUT || *word == STATUS_DEVICE_PLUG_IN) {
      port.PlugEvent(*word == STATUS_DEVICE_PLUG_IN);
    }
  }
  return ReaderEnd::Stopped;
}

}  // namespace huxel
