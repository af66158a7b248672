/*
 * Converts between the driver's little-endian byte buffers and typed values, without keeping
 * state. On the way in, a batch's record count is bounded first, then each record is cut out by
 * index and viewed as kind, length and report bytes. Lengths and counts stored in the data are
 * clamped to the buffer before use. The encoders build requests, and also records and batches that
 * the same readers can take apart.
 */
#include "capture/driver_protocol.h"

#include <algorithm>
#include <cstdlib>

#include "contract/huxel_contract.h"

namespace huxel {
namespace {

std::uint16_t ReadU16(std::span<const std::uint8_t, 2> bytes) {
  // The low byte comes first: 2C 04 reads as 0x042C.
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::int32_t ReadI32(std::span<const std::uint8_t, 4> bytes) {
  // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never shifts
  // into the sign bit of an int.
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                              (static_cast<std::uint32_t>(bytes[2]) << 16) |
                              (static_cast<std::uint32_t>(bytes[3]) << 24);
  return static_cast<std::int32_t>(value);  // two's complement, defined since C++20
}

void WriteU16(std::span<std::uint8_t, 2> out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value & 0xFF);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

void WriteI32(std::span<std::uint8_t, 4> out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF);
}

}  // namespace

std::optional<std::uint32_t> ModeControlCode(std::int32_t mode) {
  switch (mode) {
    case MODE_SPECIAL:
      return IOCTL_CAPTURE_MODE_SPECIAL;
    case MODE_STANDARD:
      return IOCTL_CAPTURE_MODE_STANDARD;
    case MODE_RELEASED:
      return IOCTL_CAPTURE_MODE_RELEASE;
    default:
      return std::nullopt;
  }
}

std::optional<std::uint16_t> DecodeStatusWord(std::span<const std::uint8_t> bytes) {
  // The size check must come first, as first<2>() on a shorter span is undefined behaviour.
  if (bytes.size() < kStatusWordSize) return std::nullopt;
  return ReadU16(bytes.first<2>());
}

CaptureRecordView ViewCaptureRecord(RecordSpan record) {
  const std::uint8_t kind = record[kRecordKindOffset];
  const std::uint8_t length = record[kRecordLengthOffset];
  // A stored length of 40 gives a 32-byte report, while reportLength still says 40. The report
  // points into the caller's record, so that buffer must outlive the view.
  const auto carried = std::min<std::size_t>(length, kRecordReportCapacity);
  return CaptureRecordView{kind, length, record.subspan<kRecordReportOffset>().first(carried)};
}

std::uint32_t BatchRecordCount(BatchSpan batch) {
  // The count is read as signed so that FF FF FF FF is -1 and clamps to 0; read as unsigned it
  // would clamp to 32.
  const std::int32_t count = ReadI32(batch.first<4>());
  return static_cast<std::uint32_t>(
      std::clamp<std::int32_t>(count, 0, static_cast<std::int32_t>(kCaptureBatchMaxRecords)));
}

std::uint32_t ReturnedRecordCount(BatchSpan batch, std::size_t bytesReturned) {
  // Without this return the unsigned subtraction below would wrap for 0 to 3 bytes and yield a
  // huge record count.
  if (bytesReturned < kCaptureBatchHeaderSize) return 0;
  // The division drops a partly returned record: 100 bytes hold (100 - 4) / 40 = 2 whole ones, so
  // a stored count of 5 becomes 2.
  const std::size_t whole = (std::min(bytesReturned, kCaptureBatchSize) - kCaptureBatchHeaderSize) / kCaptureRecordSize;
  return std::min(BatchRecordCount(batch), static_cast<std::uint32_t>(whole));
}

RecordSpan BatchRecord(BatchSpan batch, std::size_t index) {
  // A caller bug, not outside data: every caller bounds `index` by BatchRecordCount.
  if (index >= kCaptureBatchMaxRecords) std::abort();
  // The highest index, 31, starts at 4 + 31 * 40 = 1244 and ends at 1284, exactly the batch size.
  return RecordSpan(batch.subspan(kCaptureBatchHeaderSize + index * kCaptureRecordSize, kCaptureRecordSize));
}

std::array<std::uint8_t, kFeatureRequestSize> EncodeFeatureRequest() {
  return {0xA1, 0x01, 0x05, 0x03, 0x00, 0x00, 0x0A, 0x00};  // the rest zero: room for the 10-byte answer
}

std::uint8_t FeatureBatteryByte(std::span<const std::uint8_t, kFeatureRequestSize> answer) {
  return answer[kFeatureBatteryOffset];
}

std::array<std::uint8_t, kDeviceMaskRequestSize> EncodeDeviceMaskRequest(std::uint16_t pid, std::uint16_t vid,
                                                                         std::uint8_t mask) {
  // The writes below fill all 13 bytes: three 16-bit words, then 3 and 4 single bytes.
  std::array<std::uint8_t, kDeviceMaskRequestSize> request{};
  const std::span<std::uint8_t, kDeviceMaskRequestSize> out(request);
  WriteU16(out.subspan<0, 2>(), pid);
  WriteU16(out.subspan<2, 2>(), vid);
  WriteU16(out.subspan<4, 2>(), 1);
  std::fill_n(request.begin() + 6, 3, std::uint8_t{0xFF});
  std::fill_n(request.begin() + 9, 4, mask != 0 ? std::uint8_t{0x00} : std::uint8_t{0xFF});
  return request;
}

CaptureRecordBytes EncodeCaptureRecord(std::uint8_t reportKind, std::uint8_t reportLength,
                                       std::span<const std::uint8_t> report,
                                       const std::array<std::uint8_t, kRecordHeaderSize>& header) {
  CaptureRecordBytes record{};
  std::copy(header.begin(), header.end(), record.begin());
  record[kRecordKindOffset] = reportKind;
  record[kRecordLengthOffset] = reportLength;
  // The copy is bounded by the bytes really given, not by reportLength, so a short report leaves
  // zeros behind it.
  const auto carried = std::min(report.size(), kRecordReportCapacity);
  std::copy_n(report.begin(), carried, record.begin() + kRecordReportOffset);
  return record;
}

CaptureBatchBytes EncodeCaptureBatch(std::int32_t count, std::span<const CaptureRecordBytes> records) {
  CaptureBatchBytes batch{};
  WriteI32(std::span<std::uint8_t, kCaptureBatchSize>(batch).first<4>(), count);
  // This bound keeps the copies inside the batch and is independent of count: a count of 5 with 2
  // records leaves three zero records that a reader still counts.
  const auto stored = std::min(records.size(), kCaptureBatchMaxRecords);
  for (std::size_t i = 0; i < stored; ++i) {
    std::copy(records[i].begin(), records[i].end(),
              batch.begin() + static_cast<std::ptrdiff_t>(kCaptureBatchHeaderSize + i * kCaptureRecordSize));
  }
  return batch;
}

}  // namespace huxel
