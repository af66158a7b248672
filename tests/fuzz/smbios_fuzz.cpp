// SMBIOS tables from the firmware: arbitrary bytes as the table, placed at the start of the 64000-byte
// area or ending at its end (so that structures and string sets run into the end), through the walk;
// and the same bytes as one structure of exactly their size through GetSmbiosString. Checks that
// nothing reads outside (the sanitizers, and the checked indexing that the fuzz build turns on for the
// walk) and that every text ends inside its field.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "firmware/smbios.h"

namespace {

using namespace tessel;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Terminated(const SmbiosText& text) { return std::find(text.begin(), text.end(), '\0') != text.end(); }
bool Empty(const SmbiosText& text) { return text[0] == '\0'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool atEnd = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  static const auto identity = std::make_unique<SmbiosIdentity>();
  identity->table.fill(0);
  const std::size_t count = std::min(bytes.size(), kSmbiosTableSize);
  std::copy_n(bytes.begin(), count, identity->table.begin() + (atEnd ? kSmbiosTableSize - count : 0));
  ParseSystemInfo(*identity);

  const SystemInfoRecord& record = identity->systemInfo;
  const SmbiosText* texts[] = {&record.manufacturer, &record.productName, &record.version, &record.serialNumber,
                               &record.skuNumber};
  for (const auto* text : texts) Check(Terminated(*text));
  // Either the System Information structure was found, or nothing was taken at all.
  Check(record.type == 1 || record.type == 0);
  if (record.type == 0) {
    Check(record.length == 0 && record.handle == 0);
    for (const auto* text : texts) Check(Empty(*text));
  }

  // A heap copy of exactly the input's size: any read past it is the address sanitizer's to see.
  const std::vector<std::uint8_t> structure(bytes.begin(), bytes.end());
  SmbiosText text{};
  for (int number = 0; number <= kSmbiosMaxStrings + 1; ++number) {
    text.fill('Z');
    GetSmbiosString(static_cast<std::uint8_t>(number), structure, text);
    Check(Terminated(text));
    if (number == 0 || number > kSmbiosMaxStrings) Check(Empty(text));
  }
  return 0;
}
