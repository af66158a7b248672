/*
 * Holds the driver's byte-level protocol to literal values: device names, control codes, status
 * words, records, batches, and the feature and mask requests. Decoders get hand-built bytes and
 * must stay inside their buffers when a stored length or count is too large. Encoders are compared
 * with literal bytes, and batch tests feed encoded batches back through the readers.
 */
#include "capture/driver_protocol.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

namespace huxel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::span<const std::uint8_t> span) { return Bytes(span.begin(), span.end()); }

// Prints each byte in decimal followed by a space, for failure messages: {0x20, 0x00} gives 32 0.
std::string Hex(const Bytes& bytes) {
  std::string text;
  for (const auto b : bytes) text += std::to_string(b) + " ";
  return text;
}

TEST(DriverProtocol, ControlDevicesAreTriedElanFirst) {
  ASSERT_EQ(kControlDevices.size(), 2u);
  EXPECT_EQ(std::wstring_view(kControlDevices[0].name), L"\\\\.\\ForTavroTouchPadAndKeyboard_Elan");
  EXPECT_EQ(kControlDevices[0].kind, 0x6003);
  EXPECT_EQ(std::wstring_view(kControlDevices[1].name), L"\\\\.\\ForTavroTouchPadAndKeyboard");
  EXPECT_EQ(kControlDevices[1].kind, 0x6001);
}

TEST(DriverProtocol, ControlRequestsHaveTheirCodesAndBufferSizes) {
  struct Row {
    std::uint32_t code;
    std::size_t in;
    std::size_t out;
  };
  // Rows are matched by index, so the table's order counts too. 1284 is one batch: a 4-byte count
  // plus 32 records of 40 bytes. 13 and 18 equal the sizes of the mask and feature requests
  // checked below.
  const std::vector<Row> expected{
      {0x222A80, 0, 2}, {0x222A84, 13, 0}, {0x222B00, 0, 1284}, {0x222B08, 18, 18},
      {0x222C08, 0, 2}, {0x222C10, 0, 2},  {0x222C14, 0, 2},
  };
  ASSERT_EQ(kControlRequests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(kControlRequests[i].code, expected[i].code) << i;
    EXPECT_EQ(kControlRequests[i].inSize, expected[i].in) << i;
    EXPECT_EQ(kControlRequests[i].outSize, expected[i].out) << i;
  }
}

TEST(DriverProtocol, ControlCodeFollowsCtlCodeLayout) {
  // CTL_CODE(0x22, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS) from <winioctl.h>.
  EXPECT_EQ(CaptureControlCode(0x800), 0x222000u);
  // The function number sits two bits up: 0xAA0 << 2 is 0x2A80, and device type 0x22 in the high
  // word makes it 0x222A80.
  EXPECT_EQ(CaptureControlCode(0xAA0), IOCTL_CAPTURE_GET_STATUS);
}

TEST(DriverProtocol, ModeRequestExistsOnlyForTheThreeModes) {
  EXPECT_EQ(ModeControlCode(0), IOCTL_CAPTURE_MODE_SPECIAL);
  EXPECT_EQ(ModeControlCode(1), IOCTL_CAPTURE_MODE_STANDARD);
  EXPECT_EQ(ModeControlCode(2), IOCTL_CAPTURE_MODE_RELEASE);
  EXPECT_EQ(ModeControlCode(3), std::nullopt);
  EXPECT_EQ(ModeControlCode(5), std::nullopt);
  EXPECT_EQ(ModeControlCode(-1), std::nullopt);
}

TEST(DriverProtocol, StatusWordIsLittleEndianAndNeedsTwoBytes) {
  struct Row {
    Bytes bytes;
    std::optional<std::uint16_t> word;
  };
  // The low byte comes first: {0x2C, 0x04} is 0x042C. Bytes after the second are ignored, and a
  // shorter answer gives no word.
  const std::vector<Row> rows{
      {{0x00, 0x04}, STATUS_RECORDS_READY},
      {{0x2C, 0x04}, STATUS_DEVICE_PLUG_OUT},
      {{0x2D, 0x04}, STATUS_DEVICE_PLUG_IN},
      {{0x34, 0x12}, 0x1234},
      {{0x34, 0x12, 0xFF}, 0x1234},
      {{0x00}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(DecodeStatusWord(row.bytes), row.word) << row.bytes.size();
  EXPECT_EQ(STATUS_RECORDS_READY, 0x0400);
  EXPECT_EQ(STATUS_DEVICE_PLUG_OUT, 0x042C);
  EXPECT_EQ(STATUS_DEVICE_PLUG_IN, 0x042D);
}

TEST(DriverProtocol, RecordViewReadsKindLengthAndReport) {
  CaptureRecordBytes record{};
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(0xC0 + i);
  record[6] = REPORT_KIND_CONSUMER;
  record[7] = 3;
  const CaptureRecordView view = ViewCaptureRecord(record);
  EXPECT_EQ(view.reportKind, 1);
  EXPECT_EQ(view.reportLength, 3);
  // The view points into the record instead of copying it, so it may be used only while the record
  // lives.
  EXPECT_EQ(view.report.data(), record.data() + 8);
  EXPECT_EQ(ToBytes(view.report), (Bytes{0xC8, 0xC9, 0xCA}));
}

TEST(DriverProtocol, RecordViewClampsTheReportToTheRecord) {
  struct Row {
    std::uint8_t stored;
    std::size_t carried;
  };
  // A 40-byte record has 32 bytes left after its 8-byte header. A stored 200 still reads as
  // reportLength 200 while the span stops at 32, so loops must use report.size().
  for (const Row row : {Row{0, 0}, Row{8, 8}, Row{31, 31}, Row{32, 32}, Row{33, 32}, Row{200, 32}, Row{255, 32}}) {
    CaptureRecordBytes record{};
    record[7] = row.stored;
    const CaptureRecordView view = ViewCaptureRecord(record);
    EXPECT_EQ(view.reportLength, row.stored);
    EXPECT_EQ(view.report.size(), row.carried) << int{row.stored};
    EXPECT_LE(view.report.data() + view.report.size(), record.data() + record.size());
  }
}

TEST(DriverProtocol, BatchCountIsClampedToZeroToThirtyTwo) {
  struct Row {
    Bytes countBytes;
    std::uint32_t count;
  };
  // The count is a signed little-endian 32-bit value. 0x00000100 gives 32, so bytes past the first
  // matter; 0x80000005 is negative and gives 0, not 5 or 32.
  const std::vector<Row> rows{
      {{0x00, 0x00, 0x00, 0x00}, 0},  {{0x01, 0x00, 0x00, 0x00}, 1},  {{0x05, 0x00, 0x00, 0x00}, 5},
      {{0x20, 0x00, 0x00, 0x00}, 32}, {{0x21, 0x00, 0x00, 0x00}, 32}, {{0x00, 0x01, 0x00, 0x00}, 32},
      {{0xFF, 0xFF, 0xFF, 0x7F}, 32}, {{0xFF, 0xFF, 0xFF, 0xFF}, 0},  {{0x00, 0x00, 0x00, 0x80}, 0},
      {{0x05, 0x00, 0x00, 0x80}, 0},
  };
  for (const auto& row : rows) {
    CaptureBatchBytes batch{};
    std::copy(row.countBytes.begin(), row.countBytes.end(), batch.begin());
    EXPECT_EQ(BatchRecordCount(batch), row.count) << Hex(row.countBytes);
  }
}

TEST(DriverProtocol, BatchRecordsFollowTheCount) {
  std::vector<CaptureRecordBytes> records(kCaptureBatchMaxRecords);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].fill(static_cast<std::uint8_t>(i + 1));
  const CaptureBatchBytes batch = EncodeCaptureBatch(32, records);
  EXPECT_EQ(Bytes(batch.begin(), batch.begin() + 4), (Bytes{0x20, 0, 0, 0}));
  for (std::size_t i = 0; i < kCaptureBatchMaxRecords; ++i) {
    const RecordSpan record = BatchRecord(batch, i);
    // Record 31 starts at 4 + 40 * 31 = 1244 and ends at 1284, exactly the batch's size.
    EXPECT_EQ(record.data(), batch.data() + 4 + 40 * i);
    EXPECT_EQ(record.front(), i + 1);
    EXPECT_EQ(record.back(), i + 1);
  }
}

TEST(DriverProtocol, BatchEncoderStoresTheCountAsGiven) {
  const std::vector<CaptureRecordBytes> one{EncodeCaptureRecord(6, 8, Bytes{0, 0, 0x3C})};
  // The count and the records are independent: -2 is stored as given beside one real record, whose
  // bytes stay readable although BatchRecordCount gives 0.
  const CaptureBatchBytes batch = EncodeCaptureBatch(-2, one);
  EXPECT_EQ(Bytes(batch.begin(), batch.begin() + 4), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(BatchRecordCount(batch), 0u);
  EXPECT_EQ(ToBytes(BatchRecord(batch, 0)), ToBytes(one[0]));
  EXPECT_EQ(ToBytes(BatchRecord(batch, 1)), Bytes(40, 0));
}

TEST(DriverProtocol, BatchRecordIndexPastThirtyOneStopsTheProgram) {
  const CaptureBatchBytes batch{};
  // The limit is the fixed capacity, not the stored count: the test above reads records 0 and 1
  // while the count reads as 0.
  EXPECT_DEATH((void)BatchRecord(batch, 32), "");
}

TEST(DriverProtocol, RecordEncoderWritesHeaderKindLengthAndReport) {
  const Bytes report{0x01, 0xE9, 0x00};
  const CaptureRecordBytes record = EncodeCaptureRecord(REPORT_KIND_CONSUMER, 3, report, {1, 2, 3, 4, 5, 6});
  Bytes expected{1, 2, 3, 4, 5, 6, 0x01, 0x03, 0x01, 0xE9, 0x00};
  expected.resize(40, 0);
  EXPECT_EQ(ToBytes(record), expected);
}

TEST(DriverProtocol, RecordEncoderKeepsAStatedLengthButOnlyThirtyTwoBytes) {
  const Bytes report(40, 0xAB);
  // Only 32 of the 40 given bytes fit, yet byte 7 keeps 250, the kind of length that
  // ViewCaptureRecord must clamp.
  const CaptureRecordBytes record = EncodeCaptureRecord(REPORT_KIND_KEYBOARD, 250, report);
  EXPECT_EQ(record[6], 6);
  EXPECT_EQ(record[7], 250);
  EXPECT_EQ(Bytes(record.begin() + 8, record.end()), Bytes(32, 0xAB));
}

TEST(DriverProtocol, FeatureRequestIsTheGetReportSetupPacket) {
  // The first eight bytes are a USB HID GET_REPORT setup packet: request 0x01, value 0x0305
  // (feature report, id 5), index 0, length 0x000A. Ten zero bytes follow as room for that length,
  // 18 in all.
  const Bytes expected{0xA1, 0x01, 0x05, 0x03, 0x00, 0x00, 0x0A, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ToBytes(EncodeFeatureRequest()), expected);
}

TEST(DriverProtocol, BatteryIsByteNineOfTheAnswer) {
  std::array<std::uint8_t, 18> answer{};
  answer[9] = 0x5A;
  answer[8] = 0x11;
  answer[10] = 0x22;
  EXPECT_EQ(FeatureBatteryByte(answer), 0x5A);
}

TEST(DriverProtocol, DeviceMaskRequestLayout) {
  struct Row {
    std::uint16_t pid;
    std::uint16_t vid;
    std::uint8_t mask;
    Bytes bytes;
  };
  // PID comes before VID, each low byte first. The mask is a flag: 0 sets the last four bytes to
  // FF, while 1 and 0x80 both clear them.
  const std::vector<Row> rows{
      {0x1234, 0x04F3, 1, {0x34, 0x12, 0xF3, 0x04, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
      {0x1234, 0x04F3, 0, {0x34, 0x12, 0xF3, 0x04, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0xFFFF, 0x0000, 0x80, {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& row : rows) EXPECT_EQ(ToBytes(EncodeDeviceMaskRequest(row.pid, row.vid, row.mask)), row.bytes);
}

}  // namespace
}  // namespace huxel
