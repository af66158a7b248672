// The monitor's log as a table: indexes, what it keeps shown or hidden, the batch redraw and the
// column-1 re-size rule, through a fake list.
#include "monitor/log_model.h"

#include <gtest/gtest.h>

#include "tests/support/log_view_fake.h"

namespace huxel::testing {
namespace {

using Calls = std::vector<std::string>;

class LogModelTest : public ::testing::Test {
 protected:
  void SetUp() override { log.SetColumns(kKeyboardLogColumns); }

  std::wstring IndexOf(std::size_t row) const { return view.rows.at(row).at(0); }

  FakeLogView view;
  LogModel log{view};
};

TEST_F(LogModelTest, QueuedRowsGoInAtTheEndWithTheirIndexesAndTextsCutToTheColumns) {
  EXPECT_TRUE(log.Queue(PostRow(0x3A, 1)));
  EXPECT_FALSE(log.Queue(ModeRow(0)));
  const std::vector<std::uint8_t> wide(20, 0xAB);
  log.Queue(RawKeyRow(wide, 0));
  EXPECT_TRUE(view.rows.empty()) << "nothing is shown before the flush";
  log.Flush();
  ASSERT_EQ(view.rows.size(), 3U);
  EXPECT_EQ(view.rows[0],
            (std::vector<std::wstring>{L"0", L"PostMsgToUI", L"3A", L"01", L"", L"", L"", L"", L"", L""}));
  EXPECT_EQ(view.rows[1][0], L"1");
  EXPECT_EQ(view.rows[1][1], L"Special Mode");
  EXPECT_EQ(view.rows[2][1], L"Special");
  EXPECT_EQ(view.rows[2][9], L"AB") << "the last column holds byte 7; later bytes are dropped";
  EXPECT_EQ(log.PendingRows(), 0U);
  EXPECT_TRUE(log.Queue(ModeRow(1))) << "the first row since the flush";
}

TEST_F(LogModelTest, ABatchIntoAShownListIsDrawnOnceAndASingleRowPlainly) {
  struct Case {
    const char* name;
    bool shown;
    std::size_t rows;
    Calls expected;
  };
  const Case cases[] = {
      {"batch, shown", true, 3, {"redraw off", "size column 1", "redraw on", "scroll to 2"}},
      {"single row, shown", true, 1, {"size column 1", "scroll to 0"}},
      {"batch, hidden", false, 3, {"size column 1", "scroll to 2"}},
  };
  for (const Case& c : cases) {
    log.Clear();
    view.Take();
    view.shown = c.shown;
    for (std::size_t i = 0; i < c.rows; ++i) log.Queue(ModeRow(0));
    log.Flush();
    EXPECT_EQ(view.Take(), c.expected) << c.name;
  }
}

TEST_F(LogModelTest, ColumnOneIsResizedOnlyWhenAMarkedRowComesWithAWiderText) {
  struct Step {
    MonitorRow row;
    bool resized;
  };
  const std::vector<std::uint8_t> report{1, 2};
  const Step steps[] = {
      {RawKeyRow(report, 0), false},            // unmarked, however wide
      {ModeRow(1), true},                       // "Standard Mode", wider than any before
      {ModeRow(0), false},                      // "Special Mode" is narrower
      {ModeRow(1), false},                      // as wide as the widest: no re-size
      {PostRow(1, 1), false},                   // "PostMsgToUI" is narrower
      {DeviceRow(DeviceEvent::PlugOut), true},  // "Device Plug-Out" is wider
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    log.Queue(steps[i].row);
    log.Flush();
    const Calls calls = view.Take();
    const bool resized = std::find(calls.begin(), calls.end(), "size column 1") != calls.end();
    EXPECT_EQ(resized, steps[i].resized) << "step " << i;
  }
  log.Clear();
  log.Queue(ModeRow(0));
  log.Flush();
  EXPECT_EQ(view.Take(), (Calls{"size column 1", "scroll to 0"})) << "a clear forgets the widest text";
}

TEST_F(LogModelTest, ShownOrHiddenTheLogKeepsTheLatestRowsTrimmedAChunkAtATime) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    log.Clear();
    view.shown = shown;
    // Up to a chunk over the bound nothing is trimmed.
    for (std::size_t i = 0; i < kLogKeptRows + kLogTrimRows - 1; ++i) log.Queue(ModeRow(5));
    log.Flush();
    EXPECT_EQ(view.rows.size(), kLogKeptRows + kLogTrimRows - 1);
    view.Take();
    // One more row: the oldest go down to the bound, in one go, and indexes go on counting.
    log.Queue(ModeRow(5));
    log.Flush();
    EXPECT_EQ(view.rows.size(), kLogKeptRows);
    const Calls expected = shown ? Calls{"redraw off", "delete 1000", "redraw on", "scroll to 9999"}
                                 : Calls{"delete 1000", "scroll to 9999"};
    EXPECT_EQ(view.Take(), expected);
    EXPECT_EQ(IndexOf(0), L"1000");
    EXPECT_EQ(IndexOf(kLogKeptRows - 1), L"10999");
  }
}

TEST_F(LogModelTest, QueuedRowsBeyondTheBoundAreSkippedButCounted) {
  const std::size_t queued = kLogKeptRows + kLogTrimRows + 5;
  for (std::size_t i = 0; i < 3; ++i) log.Queue(ModeRow(5));
  log.Flush();
  for (std::size_t i = 0; i < queued; ++i) log.Queue(ModeRow(5));
  log.Flush();
  ASSERT_EQ(view.rows.size(), kLogKeptRows);
  const std::size_t logged = 3 + queued;
  EXPECT_EQ(IndexOf(0), std::to_wstring(logged - kLogKeptRows));
  EXPECT_EQ(IndexOf(kLogKeptRows - 1), std::to_wstring(logged - 1));
}

TEST_F(LogModelTest, NewColumnsAndAClearEmptyTheLogAndRestartTheIndexes) {
  log.Queue(ModeRow(0));
  log.Flush();
  log.Queue(ModeRow(0));  // still queued
  log.SetColumns(kTouchPadLogColumns);
  EXPECT_EQ(view.columns.size(), kTouchPadLogColumns.size());
  EXPECT_TRUE(view.rows.empty());
  EXPECT_EQ(log.PendingRows(), 0U);
  log.Queue(RawTouchRow(std::vector<std::uint8_t>{1}));
  log.Flush();
  EXPECT_EQ(IndexOf(0), L"0");
  log.Clear();
  log.Queue(ModeRow(0));
  log.Flush();
  EXPECT_EQ(IndexOf(0), L"0");
}

TEST_F(LogModelTest, ARowTheListRefusesStillTakesItsIndex) {
  view.insertFails = true;
  log.Queue(ModeRow(0));
  log.Flush();
  EXPECT_TRUE(view.rows.empty());
  view.insertFails = false;
  log.Queue(ModeRow(0));
  log.Flush();
  EXPECT_EQ(IndexOf(0), L"1");
}

TEST(HeaderFit, AColumnIsNeverNarrowerThanItsTitleAndTheHeaderMargins) {
  struct Case {
    int listSized, titleWidth;
    unsigned dpi;
    int width;
  };
  // Under Wine the list sizes to the title + 11 px, which the header's 6 px margins cut; at 150 % the
  // title, the list's sizing and the margins are all half as wide again.
  const Case cases[] = {
      {47, 36, 96, 36 + kHeaderTitleMargin},  // "BYTE 0" as Wine's list sizes it
      {60, 36, 96, 60},                       // contents wider than the title: the list's width stays
      {0, 0, 96, kHeaderTitleMargin},         // an empty title still has the margins
      {65, 54, 144, 54 + 24},                 // "BYTE 0" at 150 %: margins of 24 px, not 16
      {70, 54, 144, 54 + 24},                 // wider than the title and 16 px is still too narrow
      {90, 54, 144, 90},                      // contents wider than the title and the margins
      {0, 0, 120, 20},                        // 125 %
      {0, 0, 168, 28},                        // 175 %
      {0, 0, 192, 32},                        // 200 %
      {47, 36, 0, 36 + kHeaderTitleMargin},   // no DPI known: 96
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderFitWidth(c.listSized, c.titleWidth, c.dpi), c.width) << c.listSized << " at " << c.dpi;
  }
  EXPECT_GE(kHeaderTitleMargin, 12 + 1) << "both 6 px margins and something to spare";
}

TEST_F(LogModelTest, ARefitFitsEveryColumnAndMeasuresColumnOneAnewFromTheNextRow) {
  log.Queue(DeviceRow(DeviceEvent::PlugOut));  // the widest text there is
  log.Flush();
  view.Take();
  log.Refit();
  EXPECT_EQ(view.Take(), (Calls{"fit columns"}));
  // Narrower than the widest measured before the refit, at the old scale: measured again all the same.
  log.Queue(ModeRow(0));
  log.Flush();
  EXPECT_EQ(view.Take(), (Calls{"size column 1", "scroll to 1"}));
  log.Queue(ModeRow(0));
  log.Flush();
  EXPECT_EQ(view.Take(), (Calls{"scroll to 2"})) << "measured once at the new scale";
}

TEST(LogModelRefit, ALogWithoutColumnsHasNothingToFit) {
  FakeLogView view;
  LogModel log{view};
  log.Refit();
  EXPECT_TRUE(view.Take().empty());
}

}  // namespace
}  // namespace huxel::testing
