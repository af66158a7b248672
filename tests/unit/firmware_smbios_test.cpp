#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "firmware/smbios.h"

namespace tessel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One structure as the firmware lays it out: type, length, handle, the rest of the formatted area,
// then its strings, each ending in a zero, and the zero that ends the set (two zeros when empty).
Bytes Structure(std::uint8_t type, std::uint16_t handle, const Bytes& fields, const std::vector<std::string>& strings) {
  Bytes out{type, static_cast<std::uint8_t>(4 + fields.size()), static_cast<std::uint8_t>(handle & 0xFF),
            static_cast<std::uint8_t>(handle >> 8)};
  out.insert(out.end(), fields.begin(), fields.end());
  for (const auto& s : strings) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  if (strings.empty()) out.push_back(0);
  out.push_back(0);
  return out;
}

// The formatted area of System Information after its header (formatted length 1Bh): the string
// numbers of manufacturer, product, version and serial, a UUID of small bytes (so that reading a
// wrong offset finds a plausible string number), wake-up type 6, the SKU's string number, family 0.
Bytes SystemFields(std::uint8_t manufacturer, std::uint8_t product, std::uint8_t version, std::uint8_t serial,
                   std::uint8_t sku) {
  return {manufacturer, product, version, serial, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 6, sku, 0};
}

const Bytes kBios = Structure(0, 0x0000, {1, 2, 0x00, 0xE0, 3, 0xFF}, {"Tavro", "1.07", "03/14/2024"});
const Bytes kEnd = Structure(127, 0xFEFF, {}, {});

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The five texts, each up to its terminator.
using Texts = std::array<std::string, 5>;
std::string Text(const SmbiosText& text) { return std::string(text.data(), strnlen(text.data(), text.size())); }
Texts TextsOf(const SystemInfoRecord& r) {
  return {Text(r.manufacturer), Text(r.productName), Text(r.version), Text(r.serialNumber), Text(r.skuNumber)};
}

// Parses `table` placed at `offset` of a zeroed area; the record starts out full of leftovers of
// an earlier parse, which must not survive.
const SystemInfoRecord& Parse(const Bytes& table, std::size_t offset = 0) {
  static const auto identity = std::make_unique<SmbiosIdentity>();
  identity->table.fill(0);
  std::copy_n(table.begin(), std::min(table.size(), kSmbiosTableSize - offset), identity->table.begin() + offset);
  for (auto* text : {&identity->systemInfo.manufacturer, &identity->systemInfo.skuNumber}) text->fill('Z');
  identity->systemInfo.handle = 0xDEAD;
  ParseSystemInfo(*identity);
  return identity->systemInfo;
}

TEST(SmbiosSystemInfo, StringFieldsPointIntoTheStringSet) {
  const auto& record = Parse(
      Join({kBios, Structure(1, 0xA1B2, SystemFields(1, 2, 0, 2, 3), {"Tavro", "Tavro Book 14", "TV-1400-X"}), kEnd}));
  EXPECT_EQ(record.type, 1);
  EXPECT_EQ(record.length, 0x1B);
  EXPECT_EQ(record.handle, 0xA1B2);
  EXPECT_EQ(TextsOf(record), (Texts{"Tavro", "Tavro Book 14", "", "Tavro Book 14", "TV-1400-X"}));
}

TEST(SmbiosSystemInfo, StringNumberZeroOrPastTheLastStringGivesAnEmptyText) {
  for (const std::uint8_t sku : {0, 4, 0xFF}) {
    const auto& record =
        Parse(Join({Structure(1, 0x0001, SystemFields(1, 2, 3, 3, sku), {"Tavro", "Book", "SN1"}), kEnd}));
    EXPECT_EQ(TextsOf(record), (Texts{"Tavro", "Book", "SN1", "SN1", ""})) << "SKU string number " << int{sku};
  }
}

TEST(SmbiosSystemInfo, OldStructureWithoutSkuField) {
  // Formatted length 08h: offset 19h lies in the strings, where this table has a byte of 2.
  const auto& record =
      Parse(Join({Structure(1, 0x0001, {1, 2, 3, 4}, {"Tavro", "Book", "1.0", std::string("SN\x02") + "9"}), kEnd}));
  EXPECT_EQ(record.length, 0x08);
  EXPECT_EQ(TextsOf(record), (Texts{"Tavro", "Book", "1.0",
                                    "SN\x02"
                                    "9",
                                    ""}));
}

TEST(SmbiosSystemInfo, OemStructuresAreSkippedWithTheirStrings) {
  // Its first string looks like a System Information header to a walk that skips only the
  // formatted area.
  const Bytes oem = Structure(0x80, 0x0080, {0xAA, 0xBB}, {"\x01\x08\x34\x12\x01\x01\x01\x01", "more"});
  const Bytes noStrings = Structure(0xDD, 0x00DD, {0x01, 0x02, 0x03}, {});
  const auto& record = Parse(
      Join({kBios, oem, noStrings,
            Structure(1, 0x0101, SystemFields(1, 2, 3, 4, 5), {"Tavro", "Book", "1.0", "SN0123456789", "TV-1400-X"}),
            kEnd}));
  EXPECT_EQ(record.handle, 0x0101);
  EXPECT_EQ(TextsOf(record), (Texts{"Tavro", "Book", "1.0", "SN0123456789", "TV-1400-X"}));
}

TEST(SmbiosSystemInfo, FirstSystemInformationWins) {
  const auto& record = Parse(Join({Structure(1, 0x0001, SystemFields(1, 0, 0, 0, 1), {"FIRST"}),
                                   Structure(1, 0x0002, SystemFields(1, 0, 0, 0, 1), {"SECOND"}), kEnd}));
  EXPECT_EQ(record.handle, 0x0001);
  EXPECT_EQ(Text(record.skuNumber), "FIRST");
}

TEST(SmbiosSystemInfo, NothingFoundLeavesAnEmptyRecord) {
  const Bytes allA(kSmbiosTableSize, 'A');  // no double zero anywhere
  // System Information whose size reaches the whole area is not taken.
  Bytes whole = Structure(1, 0x0001, SystemFields(1, 1, 1, 1, 1), {std::string(kSmbiosTableSize - 0x1B - 2, 'W')});
  whole.resize(kSmbiosTableSize);
  const struct {
    const char* name;
    Bytes table;
  } cases[] = {
      {"no System Information", Join({kBios, Structure(0x80, 0x0080, {}, {"oem"}), kEnd})},
      {"empty table", {}},
      {"no double zero", allA},
      {"System Information as large as the area", whole},
  };
  for (const auto& c : cases) {
    const auto& record = Parse(c.table);
    EXPECT_EQ(record.type, 0) << c.name;
    EXPECT_EQ(record.length, 0) << c.name;
    EXPECT_EQ(record.handle, 0) << c.name;
    EXPECT_EQ(TextsOf(record), Texts{}) << c.name;
  }
}

TEST(SmbiosSystemInfo, StructureCutByTheEndOfTheArea) {
  // Zeros before it are walked two bytes at a time, so it is placed at an even offset.
  Bytes unterminated = Join({Bytes{1, 0x1B, 0x01, 0x00}, SystemFields(1, 2, 3, 4, 5)});
  for (const char c : std::string("Tavro")) unterminated.push_back(static_cast<std::uint8_t>(c));  // area ends here
  const Bytes header{1, 0x1B, 0x01, 0x00, 1, 2, 3, 4, 5, 6};

  const struct {
    const char* name;
    Bytes table;
  } cases[] = {
      {"strings run off the end", unterminated},
      {"formatted area runs off the end", header},
  };
  for (const auto& c : cases) {
    const auto& record = Parse(c.table, kSmbiosTableSize - c.table.size());
    EXPECT_EQ(record.type, 1) << c.name;
    EXPECT_EQ(record.length, 0x1B) << c.name;
    EXPECT_EQ(record.handle, 0x0001) << c.name;
    // Without a double zero inside the area the structure is its formatted area alone: no strings.
    EXPECT_EQ(TextsOf(record), Texts{}) << c.name;
  }
}

// Zeros are empty structures of two bytes each, so a run of them is walked two bytes at a time: after
// an even run the walk meets the next structure's type byte, after an odd one it takes the run's last
// zero as a type and the structure's type as a length, and so walks past it.
TEST(SmbiosSystemInfo, ZeroRunsAreWalkedTwoBytesAtATime) {
  const Bytes system = Structure(1, 0x0001, SystemFields(1, 0, 0, 0, 1), {"FOUND"});
  const Bytes later = Structure(1, 0x0002, SystemFields(1, 0, 0, 0, 1), {"LATER"});
  const struct {
    const char* name;
    Bytes table;
    std::size_t offset;
    std::uint16_t handle;  // 0: nothing found
  } cases[] = {
      {"even run before the table", system, 6, 0x0001},
      {"odd run before the table", system, 7, 0x0000},
      {"even run between structures", Join({kBios, Bytes(10, 0), system}), 0, 0x0001},
      {"odd run between structures", Join({kBios, Bytes(11, 0), system}), 0, 0x0000},
      {"odd run, then an even one", Join({kBios, Bytes(11, 0), system, Bytes(40, 0), later}), 0, 0x0002},
      {"table at the area's last even offset", system, kSmbiosTableSize - 2 * ((system.size() + 1) / 2), 0x0001},
  };
  for (const auto& c : cases) {
    const auto& record = Parse(c.table, c.offset);
    EXPECT_EQ(record.handle, c.handle) << c.name;
    EXPECT_EQ(Text(record.skuNumber), c.handle == 0 ? "" : c.handle == 1 ? "FOUND" : "LATER") << c.name;
  }
}

TEST(SmbiosSystemInfo, LongStringIsCutTo999Characters) {
  const auto& record =
      Parse(Join({Structure(1, 0x0001, SystemFields(1, 2, 0, 0, 2), {std::string(5000, 'M'), "Book"}), kEnd}));
  EXPECT_EQ(Text(record.manufacturer), std::string(999, 'M'));
  EXPECT_EQ(record.manufacturer[999], '\0');
  EXPECT_EQ(Text(record.productName), "Book");
  EXPECT_EQ(Text(record.skuNumber), "Book");
}

TEST(SmbiosSystemInfo, OnlyTheFirst25StringsAreLookedAt) {
  std::vector<std::string> strings;
  for (int i = 1; i <= 30; ++i) strings.push_back("s" + std::to_string(i));
  const auto& record = Parse(Join({Structure(1, 0x0001, SystemFields(1, 24, 25, 26, 30), strings), kEnd}));
  EXPECT_EQ(TextsOf(record), (Texts{"s1", "s24", "s25", "", ""}));
}

TEST(SmbiosString, NeverReadsOutsideTheStructure) {
  SmbiosText text{};
  const struct {
    const char* name;
    Bytes structure;
    std::uint8_t number;
  } cases[] = {
      {"empty", {}, 1},
      {"header cut", {1}, 1},
      {"length past the end", {1, 0x40}, 1},
      {"number 0", {1, 4, 0, 0, 'A', 0, 0}, 0},
      {"past the last string", {1, 4, 0, 0, 'A', 0, 0}, 2},
  };
  for (const auto& c : cases) {
    text.fill('Z');
    GetSmbiosString(c.number, c.structure, text);
    EXPECT_EQ(Text(text), "") << c.name;
  }
}

}  // namespace
}  // namespace tessel
