// What the reader thread does with the driver: status words, batches into the ring, one posted address
// per record, in order. The Win32 reader (capture/win/capture_device.cpp) supplies the device, the posts
// and the waiting; the loop itself is portable so that its decisions are tested natively.
//
// Every way the driver can answer the reader, and what the reader does (docs/RELIABILITY.md has the
// same table; each row has a test in tests/unit/reader_loop_test.cpp):
//
//   answer                                          what the reader does
//   ----------------------------------------------  ------------------------------------------------------
//   status: fewer than 2 bytes returned             no word: asks again; an empty answer
//   status: STATUS_RECORDS_READY                    reads a batch into the next slot
//   status: STATUS_DEVICE_PLUG_OUT / _IN            a plug row for the monitor; reads on; an empty answer
//   status: any other word                          asks again; an empty answer
//   status: completed with an error (device gone)   the reader ends (StatusFailed); its end message makes
//                                                   the library close the device until a device change
//   status: cancelled while told to stop            the reader ends (Stopped)
//   status: cancelled, not told to stop             asks again; an empty answer
//   batch: completed with an error or cancelled     the batch is skipped: nothing posted, the slot stays;
//          (also the device gone mid-read)          an empty answer; a gone device then fails the next
//                                                   status request
//   batch: completed with no record                 the slot is used up; an empty answer
//   batch: completed with a record or more          ends a row of empty answers
//   the 3rd empty answer in a row                   the reader ends as on a status error: the device is
//                                                   closed until a device change. Only a read that
//                                                   delivers a record ends the row, so no driver answer,
//                                                   however fast, keeps the reader asking: a driver
//                                                   that answers at once with no word, an unknown word
//                                                   or a plug word, or says "ready" and fails or
//                                                   empties every read, costs 3 requests. (Ending, not
//                                                   backing off: such a driver is broken until it is
//                                                   reinstalled or replugged, which brings a device
//                                                   change; a plug-out and plug-in pair stays below 3.)
//   batch: fewer than 4 bytes returned              no record; the slot is used up
//   batch: count negative                           no record; the slot is used up
//   batch: count above 32                           32 records at most
//   batch: count above the whole records returned   only the records returned; a record cut short is none
//   batch: the bytes not returned                   cleared: the slot never shows an earlier batch's record
//   record: reportLength above 32                   the report is the 32 bytes the record holds
//                                                   (ViewCaptureRecord; tested with the key decoder)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "capture/batch_ring.h"

namespace huxel {

// How one request to the driver ended.
struct DeviceAnswer {
  enum class Kind {
    Completed,  // `bytes` is what the driver returned
    Failed,     // completed with an error, the device gone or the handle closed
    Cancelled,  // ended by a cancel: the reader's stop, or the driver's own
  };
  Kind kind = Kind::Failed;
  std::size_t bytes = 0;
};

class ReaderPort {
 public:
  virtual ~ReaderPort() = default;
  // The reader still owns the device (not stopped, handle present).
  virtual bool Running() = 0;
  // IOCTL_CAPTURE_GET_STATUS into `reply`.
  virtual DeviceAnswer GetStatus(std::span<std::uint8_t, kStatusWordSize> reply) = 0;
  // IOCTL_CAPTURE_READ_BATCH straight into the slot. Bytes the driver does not return keep what the
  // slot held before.
  virtual DeviceAnswer ReadBatch(std::span<std::uint8_t, kCaptureBatchSize> slot) = 0;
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

// Answers in a row that delivered no record (every answer but a read with a record: see the table)
// after which the reader ends as on a status error.
inline constexpr int kEmptyAnswerLimit = 3;

// Runs until stopped or the status request fails. The slot index starts at 0 and advances after every
// completed batch read, also when it held no record.
ReaderEnd RunReaderLoop(ReaderPort& port, BatchRing& ring);

}  // namespace huxel
