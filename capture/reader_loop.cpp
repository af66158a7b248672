#include "capture/reader_loop.h"

namespace huxel {

ReaderEnd RunReaderLoop(ReaderPort& port, BatchRing& ring) {
  std::size_t slot = 0;
  while (port.Running()) {
    std::uint16_t word = 0;
    if (!port.GetStatus(word)) return ReaderEnd::StatusFailed;
    if (word == STATUS_RECORDS_READY) {
      // Never refill a slot whose records still wait in the window's queue.
      while (!ring.SlotFree(slot)) {
        if (!port.Running()) return ReaderEnd::Stopped;
        if (ring.BeginWait(slot)) port.WaitForRing();
        ring.EndWait();
      }
      const auto buffer = ring.Slot(slot);
      if (!port.ReadBatch(buffer)) continue;  // skip the batch; the slot stays
      const std::uint32_t count = BatchRecordCount(buffer);
      ring.Publish(slot, count);
      for (std::uint32_t i = 0; i < count; ++i) {
        if (!port.PostRecord(ring.RecordAddress(slot, i))) ring.Drop(slot, i);  // that record is lost
      }
      slot = (slot + 1) % BatchRing::kSlots;
    } else if (word == STATUS_DEVICE_PLUG_OUT || word == STATUS_DEVICE_PLUG_IN) {
      port.PlugEvent(word == STATUS_DEVICE_PLUG_IN);
    }
  }
  return ReaderEnd::Stopped;
}

}  // namespace huxel
