/*
 * Checks how monitor input becomes log rows: reports, touch blocks and events go in, and a
 * MonitorRow with its kind, cell texts and resize mark comes out. The texts leave out the running
 * index, which RowIndexText formats separately, so the first text belongs to column 1. That offset
 * ties the rows to the column lists of the two layouts, which are checked here too.
 */
#include "monitor/monitor_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace huxel {
namespace {

using Texts = std::vector<std::wstring>;

TEST(MonitorRows, EveryRowKindHasItsTextsAndItsResizeMark) {
  // Eight bytes after the mode label give nine texts, which together with the index fill the ten
  // keyboard columns.
  const std::vector<std::uint8_t> keyboard{0x00, 0x00, 0x3A, 0x3B, 0x00, 0x00, 0x00, 0x00};
  const std::vector<std::uint8_t> consumer{0x01, 0xE2, 0x00};
  const std::vector<std::uint8_t> touch{0x01, 0x02, 0xFE, 0x03, 0x00, 0x10, 0x20,
                                        0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0xAB};
  struct Case {
    const char* name;
    MonitorRow row;
    RowKind kind;
    Texts texts;
    // False for the two raw kinds, even with no bytes, and true for the other kinds, even when the
    // row has no texts.
    bool resizes;
  };
  // The second argument of RawKeyRow picks the first text: 0 gives Special, 1 gives Standard,
  // while 2 and 5 leave an empty text in its place so that the bytes keep their columns.
  const Case cases[] = {
      {"keyboard report, special",
       RawKeyRow(keyboard, 0),
       RowKind::RawKey,
       {L"Special", L"00", L"00", L"3A", L"3B", L"00", L"00", L"00", L"00"},
       false},
      {"consumer report, standard", RawKeyRow(consumer, 1), RowKind::RawKey, {L"Standard", L"01", L"E2", L"00"}, false},
      {"mode 2: empty Function", RawKeyRow(consumer, 2), RowKind::RawKey, {L"", L"01", L"E2", L"00"}, false},
      {"mode 5: empty Function", RawKeyRow(consumer, 5), RowKind::RawKey, {L"", L"01", L"E2", L"00"}, false},
      {"empty report", RawKeyRow({}, 0), RowKind::RawKey, {L"Special"}, false},
      {"touch block",
       RawTouchRow(touch),
       RowKind::RawTouch,
       {L"01", L"02", L"FE", L"03", L"00", L"10", L"20", L"30", L"40", L"50", L"60", L"70", L"80", L"AB"},
       false},
      {"empty touch block", RawTouchRow({}), RowKind::RawTouch, {}, false},
      {"post press", PostRow(0x3A, 1), RowKind::Post, {L"PostMsgToUI", L"3A", L"01"}, true},
      {"post release", PostRow(0xF5, 0), RowKind::Post, {L"PostMsgToUI", L"F5", L"00"}, true},
      {"mode special", ModeRow(0), RowKind::Mode, {L"Special Mode"}, true},
      {"mode standard", ModeRow(1), RowKind::Mode, {L"Standard Mode"}, true},
      {"mode released: index only", ModeRow(2), RowKind::Mode, {}, true},
      {"mode 5: index only", ModeRow(5), RowKind::Mode, {}, true},
      {"plug out", DeviceRow(DeviceEvent::PlugOut), RowKind::Device, {L"Device Plug-Out"}, true},
      {"plug in", DeviceRow(DeviceEvent::PlugIn), RowKind::Device, {L"Device Plug-In"}, true},
      {"plain device", DeviceRow(DeviceEvent::StandardDevice), RowKind::Device, {L"6001"}, true},
      {"Elan device", DeviceRow(DeviceEvent::ElanDevice), RowKind::Device, {L"6003"}, true},
      {"unnamed device value", DeviceRow(DeviceEvent::Other), RowKind::Device, {}, true},
      {"battery", BatteryRow(0x5A), RowKind::Battery, {L"Battery Status", L"5A"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.row.kind, c.kind) << c.name;
    EXPECT_EQ(c.row.texts, c.texts) << c.name;
    EXPECT_EQ(c.row.resizesColumn1, c.resizes) << c.name;
  }
}

TEST(MonitorRows, LongReportsAndBlocksStopAtTheWidestLayout) {
  const std::vector<std::uint8_t> report(32, 0xAA);
  const MonitorRow key = RawKeyRow(report, 0);
  // A wrong size ends the test here, because back() on an empty vector is undefined.
  ASSERT_EQ(key.texts.size(), 14u);  // "Special" and 13 bytes: columns 1 to 14
  EXPECT_EQ(key.texts.back(), L"AA");
  const std::vector<std::uint8_t> block(100000, 0x55);
  // Without a label all 14 places go to bytes, and the remaining 99986 are dropped.
  EXPECT_EQ(RawTouchRow(block).texts, Texts(14, L"55"));
}

TEST(MonitorRows, TheTwoLayoutsHaveTheirColumnsAndOtherValuesNone) {
  // Copying the headings into std::wstring makes the comparisons below look at characters, not
  // pointers.
  const auto texts = [](std::int32_t layout) {
    Texts out;
    for (const wchar_t* column : LogColumns(layout)) out.emplace_back(column);
    return out;
  };
  EXPECT_EQ(texts(LOG_LAYOUT_KEYBOARD), (Texts{L"####", L"Function", L"BYTE 0", L"BYTE 1", L"BYTE 2", L"BYTE 3",
                                               L"BYTE 4", L"BYTE 5", L"BYTE 6", L"BYTE 7"}));
  EXPECT_EQ(texts(LOG_LAYOUT_TOUCHPAD),
            (Texts{L"###", L"Cust.", L"X_MV", L"Y_MV", L"Finger", L"Op", L"XY1_Hi", L"X1_Lo", L"Y1_Lo.", L"ID",
                   L"Attr.", L"Cust.", L"XY2_Hi.", L"X2_Lo", L"Y2_Lo"}));
  // An unknown layout yields an empty list; 0 and 3 lie just outside the two valid values.
  EXPECT_TRUE(texts(0).empty());
  EXPECT_TRUE(texts(3).empty());
  EXPECT_EQ(LOG_LAYOUT_TOUCHPAD, 1);
  EXPECT_EQ(LOG_LAYOUT_KEYBOARD, 2);
}

TEST(MonitorRows, IndexBytesAndHandlesAreFormatted) {
  EXPECT_EQ(RowIndexText(0), L"0");
  EXPECT_EQ(RowIndexText(1900), L"1900");
  EXPECT_EQ(ByteText(0x00), L"00");
  EXPECT_EQ(ByteText(0x0F), L"0F");
  EXPECT_EQ(ByteText(0xAB), L"AB");
  EXPECT_EQ(ParentHandleText(0), L"0x00000000");
  EXPECT_EQ(ParentHandleText(0x1234), L"0x00001234");
  EXPECT_EQ(ParentHandleText(0xABCDEF), L"0x00ABCDEF");
  // The text keeps the low 32 bits. Where uintptr_t has 32 bits the cast has already dropped the
  // upper half, so the expected text is the same.
  EXPECT_EQ(ParentHandleText(static_cast<std::uintptr_t>(0xFFFFFFFF12345678ULL)), L"0x12345678");
}

}  // namespace
}  // namespace huxel
