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
  int cancelledInARow = 0;
  while (port.Running()) {
    std::array<std::uint8_t, kStatusWordSize> reply{};
    const DeviceAnswer status = port.GetStatus(reply);
    if (status.kind == DeviceAnswer::Kind::Failed) return ReaderEnd::StatusFailed;
    if (status.kind == DeviceAnswer::Kind::Cancelled) {
      if (!port.Running()) return ReaderEnd::Stopped;
      if (++cancelledInARow >= kCancelledStatusLimit) return ReaderEnd::StatusFailed;
      continue;
    }
    cancelledInARow = 0;
    const auto word =
        DecodeStatusWord(std::span<const std::uint8_t>(reply).first(std::min(status.bytes, reply.size())));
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
      if (read.kind != DeviceAnswer::Kind::Completed) continue;  // skip the batch; the slot stays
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
