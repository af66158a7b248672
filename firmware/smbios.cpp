#include "firmware/smbios.h"

#include <algorithm>
#include <vector>

#include "common/byte_reader.h"

namespace tessel {
namespace {

constexpr std::uint8_t kSystemInformationType = 1;
// Zeros after the structure in the work buffer: past the last field the record reads (offset 19h), and
// two more, so that a string set cut short still ends.
constexpr std::size_t kWorkZeros = 0x19 + 1 + 2;

struct StringField {
  std::size_t offset;
  SmbiosText SystemInfoRecord::*text;
};
constexpr std::array<StringField, 5> kStringFields{{
    {0x04, &SystemInfoRecord::manufacturer},
    {0x05, &SystemInfoRecord::productName},
    {0x06, &SystemInfoRecord::version},
    {0x07, &SystemInfoRecord::serialNumber},
    {0x19, &SystemInfoRecord::skuNumber},
}};

// Size of the structure at `at`: formatted area plus its string set up to and including the double
// zero; the formatted area alone when no double zero lies inside the table.
std::size_t StructureSize(const common::ByteReader& table, std::size_t at) {
  const std::size_t formatted = table.U8(at + 1).value_or(0);
  const auto pair = table.FindZeroPair(at + formatted);
  return pair ? *pair + 2 - at : formatted;
}

// Where the walk stands after the empty structures from `at` on. Two zero bytes are an empty structure
// (type 0, length 0, no strings) of size 2, so a run of zeros is walked two bytes at a time and holds
// nothing; the walk lands on the run's last byte or the first one after it, whichever is an even step
// away. Leaping there at once keeps the walk's cost to the table's own size: most of the area behind a
// copied table is zeros.
std::size_t PastEmptyStructures(const common::ByteReader& table, std::size_t at) {
  if (at >= table.Size()) return at;
  return at + (table.SkipZeros(at) - at) / 2 * 2;
}

}  // namespace

void GetSmbiosString(std::uint8_t number, std::span<const std::uint8_t> structure, SmbiosText& text) {
  text.fill(0);
  const common::ByteReader reader(structure);
  const auto formatted = reader.U8(1);
  if (number == 0 || !formatted) return;
  std::size_t pos = *formatted;
  for (int index = 1; index <= kSmbiosMaxStrings; ++index) {
    const auto string = reader.Text(pos);
    if (string.empty()) return;  // the end of the string set, or of the structure
    if (index == number) {
      const auto count = std::min<std::size_t>(string.size(), kSmbiosTextSize - 1);
      std::copy_n(string.begin(), count, text.begin());
      return;
    }
    pos += string.size() + 1;
  }
}

void ParseSystemInfo(SmbiosIdentity& identity) {
  SystemInfoRecord& record = identity.systemInfo;
  record = SystemInfoRecord{};
  const common::ByteReader table(identity.table);
  // Work buffer: the structure found, then zeros, enough for every field the record reads and for its
  // string set to end inside. A buffer of the whole area's size with zeros after the structure reads
  // the same, but costs a 64000-byte clearing at every parse.
  std::vector<std::uint8_t> work;

  for (std::size_t at = PastEmptyStructures(table, 0); const auto type = table.U8(at);) {
    if (!table.U8(at + 1)) break;  // no room left for a header
    const std::size_t size = StructureSize(table, at);
    if (*type == kSystemInformationType) {
      // A structure without a double zero may claim more than the area holds: only what is inside.
      if (size < kSmbiosTableSize) {
        const auto found = table.Bytes(at, size);
        work.assign(found.begin(), found.end());
      }
      break;
    }
    if (size == 0) break;
    at = PastEmptyStructures(table, at + size);
  }
  work.resize(work.size() + kWorkZeros, 0);

  const common::ByteReader structure(work);
  record.type = structure.U8(0).value_or(0);
  record.length = structure.U8(1).value_or(0);
  record.handle = structure.U16(2).value_or(0);
  for (const auto& field : kStringFields) {
    const std::uint8_t number = field.offset < record.length ? structure.U8(field.offset).value_or(0) : 0;
    GetSmbiosString(number, work, record.*field.text);
  }
}

}  // namespace tessel
