/*
 * Checks the table of devices, which stores each entry's texts as typed together with the numbers
 * parsed from the two ids. Entries stay contiguous: removing one moves the later ones up, and an
 * entry that does not fit is refused without touching the rest. The hex parser is also tested by
 * itself, since adding a device relies on it and accepts unreadable ids as 0.
 */
#include "monitor/device_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace huxel {
namespace {

struct DeviceRowTexts {
  std::wstring name, vid, pid;
  std::int32_t vidValue, pidValue;
};

// Copies the texts into strings of their own, so a result stays valid when the table is changed
// afterwards.
std::vector<DeviceRowTexts> Contents(const DeviceTable& table) {
  std::vector<DeviceRowTexts> out;
  for (const DeviceEntry& e : table.Entries()) {
    out.push_back({std::wstring(e.Name()), std::wstring(e.VidText()), std::wstring(e.PidText()), e.vid, e.pid});
  }
  return out;
}

// Comparing two vectors of rows needs this operator, which is found through the namespace of
// DeviceRowTexts; it has to stay in that namespace.
bool operator==(const DeviceRowTexts& a, const DeviceRowTexts& b) {
  return a.name == b.name && a.vid == b.vid && a.pid == b.pid && a.vidValue == b.vidValue && a.pidValue == b.pidValue;
}

TEST(DeviceTable, AddKeepsTheTextsAsTypedAndTheirHexValues) {
  DeviceTable table;
  EXPECT_EQ(table.Add(L"Touch Pad", L"04F3", L"0x1f"), DeviceAddResult::Added);
  EXPECT_EQ(table.Add(L"", L"", L"zz"), DeviceAddResult::Added);
  EXPECT_EQ(table.DeviceCount(), 2);
  EXPECT_EQ(Contents(table),
            (std::vector<DeviceRowTexts>{{L"Touch Pad", L"04F3", L"0x1f", 0x4F3, 0x1F}, {L"", L"", L"zz", 0, 0}}));
}

TEST(DeviceTable, DelMovesTheLaterEntriesUpWithAllTheirFields) {
  DeviceTable table;
  table.Add(L"A", L"1", L"2");
  table.Add(L"B", L"3", L"4");
  table.Add(L"C", L"5", L"6");
  EXPECT_TRUE(table.Del(0));
  EXPECT_EQ(Contents(table), (std::vector<DeviceRowTexts>{{L"B", L"3", L"4", 3, 4}, {L"C", L"5", L"6", 5, 6}}));
  // Two entries remain after the first removal, so 2 is one past the last index and is refused.
  EXPECT_FALSE(table.Del(2));
  EXPECT_TRUE(table.Del(1));
  EXPECT_TRUE(table.Del(0));
  EXPECT_EQ(table.DeviceCount(), 0);
  EXPECT_FALSE(table.Del(0));
  // The freed room is reused cleanly.
  table.Add(L"D", L"7", L"8");
  EXPECT_EQ(Contents(table), (std::vector<DeviceRowTexts>{{L"D", L"7", L"8", 7, 8}}));
}

TEST(DeviceTable, RefusesWhatHasNoRoomAndStaysUnchanged) {
  struct Case {
    std::wstring name, vid, pid;
    DeviceAddResult expected;
  };
  // The limits are 259 characters for a name and 4 for each id text. The first case sits exactly
  // on both; the others go over one limit at a time.
  const Case cases[] = {
      {std::wstring(259, L'n'), L"FFFF", L"FFFF", DeviceAddResult::Added},
      {std::wstring(260, L'n'), L"1", L"1", DeviceAddResult::NameTooLong},
      {L"x", L"12345", L"1", DeviceAddResult::IdTooLong},
      {L"x", L"1", L"12345", DeviceAddResult::IdTooLong},
  };
  for (const Case& c : cases) {
    DeviceTable table;
    table.Add(L"first", L"1", L"2");
    EXPECT_EQ(table.Add(c.name, c.vid, c.pid), c.expected) << c.name.size();
    const auto entries = Contents(table);
    if (c.expected == DeviceAddResult::Added) {
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[1], (DeviceRowTexts{c.name, c.vid, c.pid, ParseHexNumber(c.vid), ParseHexNumber(c.pid)}));
    } else {
      EXPECT_EQ(entries, (std::vector<DeviceRowTexts>{{L"first", L"1", L"2", 1, 2}}));
    }
  }
}

TEST(DeviceTable, HoldsTwentyEntriesAndRefusesTheTwentyFirst) {
  DeviceTable table;
  // The names "0" to "19" identify the positions, so the last check shows that the refused entry
  // did not replace the twentieth.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(table.Add(std::to_wstring(i), L"1", L"2"), DeviceAddResult::Added);
  EXPECT_EQ(table.Add(L"one more", L"1", L"2"), DeviceAddResult::TableFull);
  EXPECT_EQ(table.DeviceCount(), 20);
  EXPECT_EQ(table.Entries().back().Name(), L"19");
}

TEST(DeviceTable, ReadsHexTextsAsWcstolWithBase16) {
  struct Case {
    std::wstring_view text;
    std::int32_t expected;
  };
  // Leading blanks, a sign and a 0x prefix are accepted, and reading stops at the first character
  // that is no hex digit: "12G4" gives 0x12. Values out of range are clamped: 80000000 is one
  // above INT_MAX and becomes INT_MAX, while -80000000 is exactly INT_MIN.
  const Case cases[] = {
      {L"04F3", 0x4F3},
      {L"ffff", 0xFFFF},
      {L"0x1F", 0x1F},
      {L"0X1f", 0x1F},
      {L"  12", 0x12},
      {L"\t+A", 10},
      {L"-1", -1},
      {L"12G4", 0x12},
      {L"G", 0},
      {L"", 0},
      {L"0x", 0},
      {L"0xG", 0},
      {L"x1", 0},
      {L"- 1", 0},
      {L"7FFFFFFF", INT_MAX},
      {L"80000000", INT_MAX},
      {L"-80000000", INT_MIN},
      {L"-FFFFFFFFF", INT_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseHexNumber(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
}

}  // namespace
}  // namespace huxel
