// The SMBIOS structure walk: finds the System Information structure (type 1) and expands its strings.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tessel {

inline constexpr std::size_t kSmbiosTableSize = 64000;
inline constexpr std::size_t kSmbiosTextSize = 1000;  // 999 characters and the terminator
inline constexpr int kSmbiosMaxStrings = 25;

using SmbiosText = std::array<char, kSmbiosTextSize>;

struct SystemInfoRecord {
  std::uint8_t type = 0;
  std::uint8_t length = 0;
  std::uint16_t handle = 0;
  SmbiosText manufacturer{};
  SmbiosText productName{};
  SmbiosText version{};
  SmbiosText serialNumber{};
  SmbiosText skuNumber{};
};

struct SmbiosIdentity {
  std::array<std::uint8_t, kSmbiosTableSize> table{};
  SystemInfoRecord systemInfo;
};

// Copies string `number` (1-based) of `structure` into `text`; number 0, a number past the last string
// or past the 25th, and any read that would leave `structure` give an empty text. Longer strings are
// cut to 999 characters.
void GetSmbiosString(std::uint8_t number, std::span<const std::uint8_t> structure, SmbiosText& text);

// Walks the table and fills identity.systemInfo (all empty and zero when there is no type-1 structure).
void ParseSystemInfo(SmbiosIdentity& identity);

}  // namespace tessel
