// The filter driver's control interface: device names, control codes, status words and the byte
// layouts of its records and requests, with bounds-checked codecs. Nothing here touches a device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace huxel {

// Control devices, in the order they are tried.
inline constexpr wchar_t DEVICE_NAME_ELAN[] = L"\\\\.\\ForTavroTouchPadAndKeyboard_Elan";
inline constexpr wchar_t DEVICE_NAME_STANDARD[] = L"\\\\.\\ForTavroTouchPadAndKeyboard";
inline constexpr std::int32_t DEVICE_KIND_ELAN = 0x6003;
inline constexpr std::int32_t DEVICE_KIND_STANDARD = 0x6001;

struct ControlDevice {
  const wchar_t* name;
  std::int32_t kind;
};
inline constexpr std::array<ControlDevice, 2> kControlDevices{{
    {DEVICE_NAME_ELAN, DEVICE_KIND_ELAN},
    {DEVICE_NAME_STANDARD, DEVICE_KIND_STANDARD},
}};

// CTL_CODE of <winioctl.h> for the driver's device type, METHOD_BUFFERED and FILE_ANY_ACCESS.
inline constexpr std::uint32_t kCaptureDeviceType = 0x22;
inline constexpr std::uint32_t kMethodBuffered = 0;
inline constexpr std::uint32_t kFileAnyAccess = 0;
constexpr std::uint32_t CaptureControlCode(std::uint32_t function) {
  return (kCaptureDeviceType << 16) | (kFileAnyAccess << 14) | (function << 2) | kMethodBuffered;
}

inline constexpr std::uint32_t IOCTL_CAPTURE_GET_STATUS = CaptureControlCode(0xAA0);
inline constexpr std::uint32_t IOCTL_CAPTURE_SET_DEVICE_MASK = CaptureControlCode(0xAA1);
inline constexpr std::uint32_t IOCTL_CAPTURE_READ_BATCH = CaptureControlCode(0xAC0);
inline constexpr std::uint32_t IOCTL_CAPTURE_GET_FEATURE = CaptureControlCode(0xAC2);
inline constexpr std::uint32_t IOCTL_CAPTURE_MODE_SPECIAL = CaptureControlCode(0xB02);
inline constexpr std::uint32_t IOCTL_CAPTURE_MODE_RELEASE = CaptureControlCode(0xB04);
inline constexpr std::uint32_t IOCTL_CAPTURE_MODE_STANDARD = CaptureControlCode(0xB05);
static_assert(IOCTL_CAPTURE_GET_STATUS == 0x222A80);
static_assert(IOCTL_CAPTURE_SET_DEVICE_MASK == 0x222A84);
static_assert(IOCTL_CAPTURE_READ_BATCH == 0x222B00);
static_assert(IOCTL_CAPTURE_GET_FEATURE == 0x222B08);
static_assert(IOCTL_CAPTURE_MODE_SPECIAL == 0x222C08);
static_assert(IOCTL_CAPTURE_MODE_RELEASE == 0x222C10);
static_assert(IOCTL_CAPTURE_MODE_STANDARD == 0x222C14);

// Buffer sizes of the requests.
inline constexpr std::size_t kStatusWordSize = 2;
inline constexpr std::size_t kDeviceMaskRequestSize = 13;
inline constexpr std::size_t kCaptureRecordSize = 40;
inline constexpr std::size_t kCaptureBatchMaxRecords = 32;
inline constexpr std::size_t kCaptureBatchHeaderSize = 4;  // int32 count
inline constexpr std::size_t kCaptureBatchSize = kCaptureBatchHeaderSize + kCaptureBatchMaxRecords * kCaptureRecordSize;
static_assert(kCaptureBatchSize == 1284);
inline constexpr std::size_t kFeatureRequestSize = 18;
inline constexpr std::size_t kModeReplySize = 2;  // received, not read

// In and out sizes of each control request (0: no buffer).
struct ControlRequest {
  std::uint32_t code;
  std::size_t inSize;
  std::size_t outSize;
};
inline constexpr std::array<ControlRequest, 7> kControlRequests{{
    {IOCTL_CAPTURE_GET_STATUS, 0, kStatusWordSize},
    {IOCTL_CAPTURE_SET_DEVICE_MASK, kDeviceMaskRequestSize, 0},
    {IOCTL_CAPTURE_READ_BATCH, 0, kCaptureBatchSize},
    {IOCTL_CAPTURE_GET_FEATURE, kFeatureRequestSize, kFeatureRequestSize},
    {IOCTL_CAPTURE_MODE_SPECIAL, 0, kModeReplySize},
    {IOCTL_CAPTURE_MODE_RELEASE, 0, kModeReplySize},
    {IOCTL_CAPTURE_MODE_STANDARD, 0, kModeReplySize},
}};

// The shape of a control request; null for a code the driver does not serve.
constexpr const ControlRequest* FindControlRequest(std::uint32_t code) {
  for (const auto& request : kControlRequests) {
    if (request.code == code) return &request;
  }
  return nullptr;
}

// The mode request for a library mode: 0 special, 1 standard, 2 release; none for any other value.
std::optional<std::uint32_t> ModeControlCode(std::int32_t mode);

// Status words of IOCTL_CAPTURE_GET_STATUS; other values are ignored.
inline constexpr std::uint16_t STATUS_RECORDS_READY = 0x0400;
inline constexpr std::uint16_t STATUS_DEVICE_PLUG_OUT = 0x042C;
inline constexpr std::uint16_t STATUS_DEVICE_PLUG_IN = 0x042D;

inline constexpr std::uint8_t REPORT_KIND_CONSUMER = 1;
inline constexpr std::uint8_t REPORT_KIND_KEYBOARD = 6;

// Byte layout of a record: 6 header bytes (not read), reportKind, reportLength, 32 report bytes.
inline constexpr std::size_t kRecordHeaderSize = 6;
inline constexpr std::size_t kRecordKindOffset = 6;
inline constexpr std::size_t kRecordLengthOffset = 7;
inline constexpr std::size_t kRecordReportOffset = 8;
inline constexpr std::size_t kRecordReportCapacity = kCaptureRecordSize - kRecordReportOffset;
static_assert(kRecordReportCapacity == 32);

using CaptureRecordBytes = std::array<std::uint8_t, kCaptureRecordSize>;
using CaptureBatchBytes = std::array<std::uint8_t, kCaptureBatchSize>;
using RecordSpan = std::span<const std::uint8_t, kCaptureRecordSize>;
using BatchSpan = std::span<const std::uint8_t, kCaptureBatchSize>;

// The little-endian status word; none when fewer than two bytes came back.
std::optional<std::uint16_t> DecodeStatusWord(std::span<const std::uint8_t> bytes);

struct CaptureRecordView {
  std::uint8_t reportKind;
  std::uint8_t reportLength;             // as stored, may exceed 32
  std::span<const std::uint8_t> report;  // reportLength bytes, clamped to the 32 the record holds
};
CaptureRecordView ViewCaptureRecord(RecordSpan record);

// The batch's int32 count clamped to 0..32.
std::uint32_t BatchRecordCount(BatchSpan batch);
// The records a batch read that returned `bytesReturned` bytes holds: none below the 4-byte count,
// otherwise the count clamped to 0..32 and to the whole records returned. A driver may complete the
// read with only the bytes it filled; the rest of the buffer is not its answer.
std::uint32_t ReturnedRecordCount(BatchSpan batch, std::size_t bytesReturned);
// Record `index` of the batch; `index` must be below 32 (the program stops otherwise).
RecordSpan BatchRecord(BatchSpan batch, std::size_t index);

// GET_REPORT of feature report 5 (10 bytes) as a setup packet, then room for the answer.
std::array<std::uint8_t, kFeatureRequestSize> EncodeFeatureRequest();
inline constexpr std::size_t kFeatureBatteryOffset = 9;
std::uint8_t FeatureBatteryByte(std::span<const std::uint8_t, kFeatureRequestSize> answer);

// PID, VID, the value 1 (all 16-bit little-endian), FF FF FF, then 00 00 00 00 to mask (mask non-zero)
// or FF FF FF FF to unmask.
std::array<std::uint8_t, kDeviceMaskRequestSize> EncodeDeviceMaskRequest(std::uint16_t pid, std::uint16_t vid,
                                                                         std::uint8_t mask);

// For tests and the simulated driver. Report bytes beyond 32 are dropped; `reportLength` is stored as
// given, so a record may claim more than it carries.
CaptureRecordBytes EncodeCaptureRecord(std::uint8_t reportKind, std::uint8_t reportLength,
                                       std::span<const std::uint8_t> report,
                                       const std::array<std::uint8_t, kRecordHeaderSize>& header = {});
// `count` is stored as given (it may lie outside 0..32); records beyond 32 are dropped, and missing
// ones are zero.
CaptureBatchBytes EncodeCaptureBatch(std::int32_t count, std::span<const CaptureRecordBytes> records);

}  // namespace huxel
