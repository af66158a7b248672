// SimDriver: steers the simulated keyboard filter driver (service "HuxelSim") from a test or a tool,
// in any process of the Wine session, through its control device \\.\HuxelSimControl.
//
//   auto driver = tessel::sim::SimDriver::Open();      // nullopt when the driver is not loaded
//   driver->ClearAll();                                // empty log and queues, default battery
//   driver->SetPresent(/*elan=*/false, /*plain=*/true); // which product devices can be opened
//   driver->QueueKeyboardReport({0, 0, 0x3C});         // one record (F3 down) + STATUS_RECORDS_READY
//   driver->QueueKeyboardReport({});                   // all keys up
//   driver->QueuePlug(false);                          // STATUS_DEVICE_PLUG_OUT
//   driver->Vanish(DeviceKind::Plain);                 // unplug: opens fail, open handles get failures
//   for (const auto& entry : driver->ReadLog()) ...    // every open, close and request, in order
//
// The driver serves the product devices \\.\ForTavroTouchPadAndKeyboard_Elan and
// \\.\ForTavroTouchPadAndKeyboard. Only the plain one is present after the driver loads. Status
// words and batches go into one queue for both devices: GET_STATUS pends until a word is queued,
// READ_BATCH takes the oldest batch (or returns count 0). Closing a handle, CancelIoEx and the exit
// of the issuing thread end its waiting GET_STATUS with ERROR_OPERATION_ABORTED.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/driver/huxelsim_protocol.h"
#include "winui/unique_handle.h"

namespace tessel::sim {

enum class DeviceKind : std::uint8_t { Elan = HXS_DEVICE_ELAN, Plain = HXS_DEVICE_PLAIN };

// The user-mode names of the product devices.
const wchar_t* DevicePath(DeviceKind kind);
const char* DeviceName(DeviceKind kind);  // "elan" or "plain"

enum class LogEvent : std::uint8_t {
  Open = HXS_EVENT_OPEN,
  Cleanup = HXS_EVENT_CLEANUP,  // Windows only: Wine sends just the close
  Close = HXS_EVENT_CLOSE,
  Request = HXS_EVENT_REQUEST,
};

// NTSTATUS values a log entry may end with.
inline constexpr std::int32_t kStatusSuccess = 0;
inline constexpr std::int32_t kStatusPending = 0x103;
inline constexpr std::int32_t kStatusCancelled = static_cast<std::int32_t>(0xC0000120);

struct LogEntry {
  std::uint32_t sequence = 0;  // rises by one per entry; never reused, not even after ClearAll
  DeviceKind device = DeviceKind::Plain;
  LogEvent event = LogEvent::Open;
  std::uint32_t handle = 0;  // numbers the opens; every entry of one handle carries its number
  // Requests only:
  std::uint32_t code = 0;
  std::uint32_t inputLength = 0;
  std::uint32_t outputLength = 0;
  std::vector<std::uint8_t> input;  // the first HXS_LOG_INPUT_BYTES bytes of the input
  bool ended = true;                // false while the request waits in the driver
  std::int32_t status = kStatusSuccess;
  std::uint32_t information = 0;  // bytes returned
};

struct Counters {
  std::array<std::uint32_t, HXS_DEVICE_COUNT> openHandles{};  // indexed by DeviceKind
  std::array<std::uint32_t, HXS_DEVICE_COUNT> opens{};        // since ClearAll
  std::array<std::uint32_t, HXS_DEVICE_COUNT> closes{};       // since ClearAll
  std::uint32_t pendingRequests = 0;
  std::uint32_t queuedStatus = 0;
  std::uint32_t queuedBatches = 0;
  std::uint32_t failNext = 0;
  std::uint32_t requests = 0;  // since ClearAll
  bool elanPresent = false;
  bool plainPresent = false;
  std::uint8_t battery = 0;
  bool shortReads = false;
  std::uint32_t heldCancels = 0;
  bool failingReads = false;
  std::uint32_t statusRequests = 0;  // since ClearAll
  bool unknownWords = false;
};

using Batch = std::array<std::uint8_t, HXS_BATCH_SIZE>;
using RecordHeader = std::array<std::uint8_t, HXS_RECORD_HEADER_SIZE>;
using KeyboardReport = std::array<std::uint8_t, 8>;

// A batch of one record: a boot-keyboard report (kind 6, length 8), or a consumer report (kind 1,
// length 3: report id 1, then the usage little-endian). The header bytes are free for the test,
// e.g. a sequence number.
Batch KeyboardBatch(const KeyboardReport& report, const RecordHeader& header = {});
Batch ConsumerBatch(std::uint16_t usage, const RecordHeader& header = {});

// "GET_STATUS", "MODE_STANDARD", ...; unknown codes as hexadecimal.
std::string RequestName(std::uint32_t code);
// One readable line, as `huxelsim log` prints it.
std::string Describe(const LogEntry& entry);

class SimDriver {
 public:
  // Opens the control device; nullopt when the driver is not running.
  static std::optional<SimDriver> Open();

  // Creates or deletes the product devices' links. Handles already open are not affected.
  bool SetPresent(bool elan, bool plain);
  bool QueueStatus(std::uint16_t word);
  // Queues the batch byte for byte (count and records as given, however malformed) and the status
  // word STATUS_RECORDS_READY.
  bool QueueBatch(std::span<const std::uint8_t, HXS_BATCH_SIZE> batch);
  bool QueueKeyboardReport(const KeyboardReport& report, const RecordHeader& header = {});
  bool QueueConsumerUsage(std::uint16_t usage, const RecordHeader& header = {});
  bool QueuePlug(bool in);
  // The next n requests on the product devices fail with ERROR_GEN_FAILURE (0 stops it).
  bool FailNext(unsigned n);
  // Unplugs a device: its link goes, its waiting requests fail, and handles opened before this get
  // only failures, even after Return; the failures are ERROR_NO_SUCH_DEVICE (433).
  bool Vanish(DeviceKind kind);
  // Plugs it in again: the link is back and new handles work.
  bool Return(DeviceKind kind);
  // Byte 9 of every later GET_FEATURE answer.
  bool SetBattery(std::uint8_t battery);
  // On: READ_BATCH returns only the bytes it fills (the count and its records), none when no batch
  // waits; the caller's buffer keeps the rest, as with a driver that reports only what it wrote.
  bool SetShortReads(bool on);
  // On: a cancelled GET_STATUS is held back instead of completed, as by a driver that does not honour
  // CancelIoEx; the close of its handle still completes it, as a real driver's cleanup does. Off: every
  // held one is completed as cancelled.
  bool HoldCancel(bool on);
  // On: every status request is answered at once with STATUS_RECORDS_READY (the waiting ones too) and
  // every batch read fails, as with a driver that announces records it cannot deliver.
  bool SetFailingReads(bool on);
  // On: every status request is answered at once with HXS_STATUS_UNKNOWN_WORD (the waiting ones too).
  bool SetUnknownWords(bool on);
  // Oldest first; empty on failure.
  std::vector<LogEntry> ReadLog() const;
  // Empties the log, both queues and FailNext, turns short reads, failing reads, unknown words and
  // holding off (releasing),
  // resets the battery and the since-clear counters.
  bool ClearAll();
  std::optional<Counters> GetCounters() const;

 private:
  explicit SimDriver(winui::unique_file device) : m_hDevice(std::move(device)) {}
  bool Send(std::uint32_t code, const void* input, DWORD inputSize) const;

  winui::unique_file m_hDevice;
};

}  // namespace tessel::sim
