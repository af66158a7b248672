// What the reader thread does with the driver: status words, batches into the ring, one posted address
// per record, in order. The Win32 reader (capture/win/capture_device.cpp) supplies the device, the posts
// and the waiting; the loop itself is portable so that its decisions are tested natively.
#pragma once

#include <cstdint>
#include <span>

#include "capture/batch_ring.h"

namespace huxel {

class ReaderPort {
 public:
  virtual ~ReaderPort() = default;
  // The reader still owns the device (not stopped, handle present).
  virtual bool Running() = 0;
  // IOCTL_CAPTURE_GET_STATUS; false when the request failed (the device is gone or closed).
  virtual bool GetStatus(std::uint16_t& word) = 0;
  // IOCTL_CAPTURE_READ_BATCH straight into the slot; false when the request failed.
  virtual bool ReadBatch(std::span<std::uint8_t, kCaptureBatchSize> slot) = 0;
  // Posts one record address to the capture window; false when the post failed.
  virtual bool PostRecord(std::uintptr_t address) = 0;
  // Blocks until the ring may have freed a slot or the reader is told to stop.
  virtual void WaitForRing() = 0;
  virtual void PlugEvent(bool plugIn) = 0;
};

enum class ReaderEnd {
  Stopped,       // told to stop, or the handle was taken away
  StatusFailed,  // the status request failed: the device is gone
};

// Runs until stopped or the status request fails. The slot index starts at 0 and advances after every
// batch read, also when it held no record.
ReaderEnd RunReaderLoop(ReaderPort& port, BatchRing& ring);

}  // namespace huxel
