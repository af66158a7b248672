/*
 * Translates between C++ calls and the control codes of the simulated driver, over one control
 * handle that SimDriver opens and keeps. Input reports are wrapped into a full batch and go
 * through QueueBatch to Send, which carries every command that returns no data. The log and the
 * counters need an output buffer, so they call DeviceIoControl themselves and convert the wire
 * structs to the client's own types. Failures come back as false, nullopt or an empty list, not as
 * exceptions of this code's own.
 */
#include "sim/driver/sim_driver_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tessel::sim {

namespace {

// Builds a batch of 4 + 32 * 40 = 1284 bytes in which only the first record is used and the rest
// stays zero. The record starts at byte 4: header, kind at 6, length at 7, report from 8. A report
// may therefore be at most 32 bytes long; the callers pass 8 and 3.
Batch OneRecordBatch(const RecordHeader& header, std::uint8_t kind, std::span<const std::uint8_t> report) {
  Batch batch{};
  batch[0] = 1;  // count, little-endian int32
  std::uint8_t* record = batch.data() + 4;
  std::memcpy(record, header.data(), header.size());
  record[6] = kind;
  record[7] = static_cast<std::uint8_t>(report.size());
  std::memcpy(record + 8, report.data(), report.size());
  return batch;
}

LogEntry FromWire(const HxsLogEntry& wire) {
  LogEntry entry;
  entry.sequence = wire.sequence;
  entry.device = static_cast<DeviceKind>(wire.device);
  entry.event = static_cast<LogEvent>(wire.event);
  entry.handle = wire.handle;
  entry.code = wire.code;
  entry.inputLength = wire.inputLength;
  entry.outputLength = wire.outputLength;
  // The stored count comes from the driver, so it is capped at the array size to keep the copy
  // inside wire.input. inputLength keeps the full length, which lets Describe show that bytes were
  // cut.
  entry.input.assign(wire.input, wire.input + std::min<std::size_t>(wire.inputStored, HXS_LOG_INPUT_BYTES));
  entry.ended = wire.ended != 0;
  entry.status = wire.status;
  entry.information = wire.information;
  return entry;
}

}  // namespace

const wchar_t* DevicePath(DeviceKind kind) { return kind == DeviceKind::Elan ? HXS_ELAN_PATH : HXS_PLAIN_PATH; }

const char* DeviceName(DeviceKind kind) { return kind == DeviceKind::Elan ? "elan" : "plain"; }

Batch KeyboardBatch(const KeyboardReport& report, const RecordHeader& header) {
  return OneRecordBatch(header, HXS_REPORT_KIND_KEYBOARD, report);
}

// The usage follows a leading byte 1, low byte first: 0x0223 becomes 01 23 02. Usage 0 gives 01 00
// 00, the released state.
Batch ConsumerBatch(std::uint16_t usage, const RecordHeader& header) {
  const std::array<std::uint8_t, 3> report{1, static_cast<std::uint8_t>(usage & 0xFF),
                                           static_cast<std::uint8_t>(usage >> 8)};
  return OneRecordBatch(header, HXS_REPORT_KIND_CONSUMER, report);
}

// Names the product requests for the log. Other codes are printed in hex, so a request the driver
// logged without knowing it still shows up.
std::string RequestName(std::uint32_t code) {
  switch (code) {
    case HXS_IOCTL_GET_STATUS:
      return "GET_STATUS";
    case HXS_IOCTL_SET_DEVICE_MASK:
      return "SET_DEVICE_MASK";
    case HXS_IOCTL_READ_BATCH:
      return "READ_BATCH";
    case HXS_IOCTL_GET_FEATURE:
      return "GET_FEATURE";
    case HXS_IOCTL_MODE_SPECIAL:
      return "MODE_SPECIAL";
    case HXS_IOCTL_MODE_RELEASE:
      return "MODE_RELEASE";
    case HXS_IOCTL_MODE_STANDARD:
      return "MODE_STANDARD";
  }
  char text[16];
  std::snprintf(text, sizeof(text), "0x%06X", static_cast<unsigned>(code));
  return text;
}

// Builds one log line in pieces, reusing the small buffer; each piece is appended to text before
// the buffer is written again.
std::string Describe(const LogEntry& entry) {
  char line[160];
  std::snprintf(line, sizeof(line), "#%-5u %-5s handle %-3u ", static_cast<unsigned>(entry.sequence),
                DeviceName(entry.device), static_cast<unsigned>(entry.handle));
  std::string text = line;
  switch (entry.event) {
    case LogEvent::Open:
      return text + "open";
    case LogEvent::Cleanup:
      return text + "cleanup";
    case LogEvent::Close:
      return text + "close";
    case LogEvent::Request:
      // Only requests carry a code, lengths and a result, so the other events have already
      // returned with just their name.
      break;
  }
  std::snprintf(line, sizeof(line), "%-15s in %-4u out %-4u", RequestName(entry.code).c_str(),
                static_cast<unsigned>(entry.inputLength), static_cast<unsigned>(entry.outputLength));
  text += line;
  if (!entry.input.empty()) {
    text += " [";
    for (std::size_t i = 0; i < entry.input.size(); ++i) {
      std::snprintf(line, sizeof(line), i == 0 ? "%02X" : " %02X", entry.input[i]);
      text += line;
    }
    // The dots mark input longer than what the log kept: a 30-byte input shows 20 bytes and then "
    // ...]".
    text += entry.inputLength > entry.input.size() ? " ...]" : "]";
  }
  // Has to come before the status checks: a waiting request holds STATUS_PENDING, which would
  // otherwise be printed as a failure.
  if (!entry.ended) return text + " -> pending";
  if (entry.status == kStatusSuccess) {
    std::snprintf(line, sizeof(line), " -> ok, %u bytes", static_cast<unsigned>(entry.information));
  } else if (entry.status == kStatusCancelled) {
    std::snprintf(line, sizeof(line), " -> cancelled");
  } else {
    std::snprintf(line, sizeof(line), " -> failed 0x%08X", static_cast<unsigned>(entry.status));
  }
  return text + line;
}

std::optional<SimDriver> SimDriver::Open() {
  // Opened without FILE_FLAG_OVERLAPPED, so each control call blocks until the driver completes it
  // and may pass a null OVERLAPPED. The share flags allow other handles to the control device at
  // the same time, for example a test and the shell tool.
  winui::unique_file device(::CreateFileW(HXS_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!device) return std::nullopt;
  return SimDriver(std::move(device));
}

// For codes without output. DeviceIoControl requires the returned-bytes pointer when there is no
// OVERLAPPED, even though the count is not used. The const_cast is there because the API declares
// its input pointer non-const.
bool SimDriver::Send(std::uint32_t code, const void* input, DWORD inputSize) const {
  DWORD returned = 0;
  return ::DeviceIoControl(m_hDevice.get(), code, const_cast<void*>(input), inputSize, nullptr, 0, &returned,
                           nullptr) != FALSE;
}

bool SimDriver::SetPresent(bool elan, bool plain) {
  // Replaces the whole presence mask rather than adding to it: Elan is bit 0 and plain bit 1, so
  // both give 3 and neither gives 0.
  const std::uint8_t bits = static_cast<std::uint8_t>((elan ? HXS_PRESENT_BIT(HXS_DEVICE_ELAN) : 0) |
                                                      (plain ? HXS_PRESENT_BIT(HXS_DEVICE_PLAIN) : 0));
  return Send(HXS_CTL_SET_PRESENT, &bits, sizeof(bits));
}

bool SimDriver::QueueStatus(std::uint16_t word) {
  // Splits the word low byte first, independent of the host's byte order: 0x042D is sent as 2D 04.
  const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
  return Send(HXS_CTL_QUEUE_STATUS, bytes.data(), bytes.size());
}

bool SimDriver::QueueBatch(std::span<const std::uint8_t, HXS_BATCH_SIZE> batch) {
  return Send(HXS_CTL_QUEUE_BATCH, batch.data(), HXS_BATCH_SIZE);
}

bool SimDriver::QueueKeyboardReport(const KeyboardReport& report, const RecordHeader& header) {
  return QueueBatch(KeyboardBatch(report, header));
}

bool SimDriver::QueueConsumerUsage(std::uint16_t usage, const RecordHeader& header) {
  return QueueBatch(ConsumerBatch(usage, header));
}

// A plug event is an ordinary status word, so it shares the queue with words from QueueStatus.
bool SimDriver::QueuePlug(bool in) { return QueueStatus(in ? HXS_STATUS_PLUG_IN : HXS_STATUS_PLUG_OUT); }

bool SimDriver::FailNext(unsigned n) {
  const std::uint32_t count = n;
  return Send(HXS_CTL_FAIL_NEXT, &count, sizeof(count));
}

// Sends the first byte of the enum itself, so the DeviceKind values have to stay equal to the
// HXS_DEVICE_ numbers. Return relies on the same.
bool SimDriver::Vanish(DeviceKind kind) { return Send(HXS_CTL_VANISH, &kind, 1); }

bool SimDriver::Return(DeviceKind kind) { return Send(HXS_CTL_RETURN, &kind, 1); }

bool SimDriver::SetBattery(std::uint8_t battery) { return Send(HXS_CTL_SET_BATTERY, &battery, 1); }

// The driver expects one byte, so the flag is written out as 1 or 0 instead of sending the bool's
// own storage. The other switches do the same.
bool SimDriver::SetShortReads(bool on) {
  const std::uint8_t value = on ? 1 : 0;
  return Send(HXS_CTL_SHORT_READS, &value, 1);
}

bool SimDriver::HoldCancel(bool on) {
  const std::uint8_t value = on ? 1 : 0;
  return Send(HXS_CTL_HOLD_CANCEL, &value, 1);
}

bool SimDriver::SetFailingReads(bool on) {
  const std::uint8_t value = on ? 1 : 0;
  return Send(HXS_CTL_FAILING_READS, &value, 1);
}

bool SimDriver::SetUnknownWords(bool on) {
  const std::uint8_t value = on ? 1 : 0;
  return Send(HXS_CTL_UNKNOWN_WORDS, &value, 1);
}

bool SimDriver::ClearAll() { return Send(HXS_CTL_CLEAR, nullptr, 0); }

// Fetches the log in one call with a buffer sized for a full log. An empty result means either
// that nothing was logged or that the call failed.
std::vector<LogEntry> SimDriver::ReadLog() const {
  std::vector<std::uint8_t> buffer(HXS_LOG_BUFFER_SIZE);
  DWORD returned = 0;
  if (!::DeviceIoControl(m_hDevice.get(), HXS_CTL_READ_LOG, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &returned, nullptr) ||
      returned < sizeof(HxsLogHeader))
    return {};
  HxsLogHeader header;
  std::memcpy(&header, buffer.data(), sizeof(header));
  // Trusts the header's count only as far as whole entries were returned. With an 8-byte header
  // and 52-byte entries, 112 returned bytes allow (112 - 8) / 52 = 2. The size check above keeps
  // the subtraction from wrapping.
  const std::size_t count = std::min<std::size_t>(header.count, (returned - sizeof(header)) / sizeof(HxsLogEntry));
  std::vector<LogEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    HxsLogEntry wire;
    // Copied out rather than cast in place, since the byte buffer holds no HxsLogEntry objects to
    // point at.
    std::memcpy(&wire, buffer.data() + sizeof(header) + i * sizeof(HxsLogEntry), sizeof(wire));
    entries.push_back(FromWire(wire));
  }
  return entries;
}

std::optional<Counters> SimDriver::GetCounters() const {
  HxsCounters wire{};
  DWORD returned = 0;
  // The size must match exactly: a driver built with a different HxsCounters layout yields nullopt
  // instead of misread fields.
  if (!::DeviceIoControl(m_hDevice.get(), HXS_CTL_GET_COUNTERS, nullptr, 0, &wire, sizeof(wire), &returned, nullptr) ||
      returned != sizeof(wire))
    return std::nullopt;
  Counters counters;
  for (std::size_t kind = 0; kind < HXS_DEVICE_COUNT; ++kind) {
    counters.openHandles[kind] = wire.openHandles[kind];
    counters.opens[kind] = wire.opens[kind];
    counters.closes[kind] = wire.closes[kind];
  }
  counters.pendingRequests = wire.pendingRequests;
  counters.queuedStatus = wire.queuedStatus;
  counters.queuedBatches = wire.queuedBatches;
  counters.failNext = wire.failNext;
  counters.requests = wire.requests;
  counters.elanPresent = (wire.present & HXS_PRESENT_BIT(HXS_DEVICE_ELAN)) != 0;
  counters.plainPresent = (wire.present & HXS_PRESENT_BIT(HXS_DEVICE_PLAIN)) != 0;
  counters.battery = wire.battery;
  counters.shortReads = wire.shortReads != 0;
  counters.heldCancels = wire.heldCancels;
  counters.failingReads = wire.failingReads != 0;
  counters.statusRequests = wire.statusRequests;
  counters.unknownWords = wire.unknownWords != 0;
  return counters;
}

}  // namespace tessel::sim
