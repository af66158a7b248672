#include "firmware/smbios.h"

#include <algorithm>
#include <memory>

#include "common/byte_reader.h"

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
std::size_t StructureSize(const common::ByteReader& table, std::size_t at) {
  const std::size_t formatted = table.U8(at + 1).value_or(0);
  for (std::size_t q = at + formatted; const auto pair = table.U16(q); ++q) {
    if (*pair == 0) return q + 2 - at;
  }
  return formatted;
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
  // Work buffer: the structure found, zeros after it (so its string set always ends inside).
  auto work = std::make_unique<std::array<std::uint8_t, kSmbiosTableSize>>();
  work->fill(0);

  for (std::size_t at = 0; const auto type = table.U8(at);) {
    if (!table.U8(at + 1)) break;  // no room left for a header
    const std::size_t size = StructureSize(table, at);
    if (*type == kSystemInformationType) {
      // A structure without a double zero may claim more than the area holds: only what is inside.
      if (size < kSmbiosTableSize) std::ranges::copy(table.Bytes(at, size), work->begin());
      break;
    }
    if (size == 0) break;
    at += size;
  }

  const common::ByteReader structure(*work);
  record.type = structure.U8(0).value_or(0);
  record.length = structure.U8(1).value_or(0);
  record.handle = structure.U16(2).value_or(0);
  for (const auto& field : kStringFields) {
    const std::uint8_t number = field.offset < record.length ? structure.U8(field.offset).value_or(0) : 0;
    GetSmbiosString(number, *work, record.*field.text);
  }
}

}  // namespace tessel
