#include "firmware/smbios.h"

#include <algorithm>
#include <memory>

namespace tessel {
namespace {

constexpr std::uint8_t kSystemInformationType = 1;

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
std::size_t StructureSize(std::span<const std::uint8_t> table, std::size_t at) {
  const std::size_t formatted = table[at + 1];
  for (std::size_t q = at + formatted; q + 1 < table.size(); ++q) {
    if (table[q] == 0 && table[q + 1] == 0) return q + 2 - at;
  }
  return formatted;
}

}  // namespace

void GetSmbiosString(std::uint8_t number, std::span<const std::uint8_t> structure, SmbiosText& text) {
  text.fill(0);
  if (number == 0 || structure.size() < 2) return;
  std::size_t pos = structure[1];
  for (int index = 1; index <= kSmbiosMaxStrings; ++index) {
    if (pos >= structure.size() || structure[pos] == 0) return;  // end of the string set
    const auto begin = structure.begin() + static_cast<std::ptrdiff_t>(pos);
    const auto end = std::find(begin, structure.end(), std::uint8_t{0});
    if (index == number) {
      const auto count = std::min<std::size_t>(static_cast<std::size_t>(end - begin), kSmbiosTextSize - 1);
      std::copy_n(begin, count, text.begin());
      return;
    }
    pos = static_cast<std::size_t>(end - structure.begin()) + 1;
  }
}

void ParseSystemInfo(SmbiosIdentity& identity) {
  SystemInfoRecord& record = identity.systemInfo;
  record = SystemInfoRecord{};
  const std::span<const std::uint8_t> table(identity.table);
  // Work buffer: the structure found, zeros after it (so its string set always ends inside).
  auto work = std::make_unique<std::array<std::uint8_t, kSmbiosTableSize>>();
  work->fill(0);

  for (std::size_t at = 0; at + 1 < table.size();) {
    const std::size_t size = StructureSize(table, at);
    if (table[at] == kSystemInformationType) {
      if (size < kSmbiosTableSize) {
        // A structure without a double zero may claim more than the area holds: only what is inside.
        // subspan rather than raw iterators, so that the checked builds see a copy that would leave.
        const auto found = table.subspan(at, std::min(size, table.size() - at));
        std::copy(found.begin(), found.end(), work->begin());
      }
      break;
    }
    if (size == 0) break;
    at += size;
  }

  const std::span<const std::uint8_t> structure(*work);
  record.type = structure[0];
  record.length = structure[1];
  record.handle = static_cast<std::uint16_t>(structure[2] | (structure[3] << 8));
  for (const auto& field : kStringFields) {
    const std::uint8_t number = field.offset < record.length ? structure[field.offset] : 0;
    GetSmbiosString(number, structure, record.*field.text);
  }
}

}  // namespace tessel
