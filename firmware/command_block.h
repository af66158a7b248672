// The 64-byte command block handed to the firmware through IOBytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tessel {

inline constexpr std::size_t kCommandBlockSize = 64;
inline constexpr int kCommandBlockMaxData = 60;
using CommandBlock = std::array<std::uint8_t, kCommandBlockSize>;

// 01 10, command, length (low 8 bits), the data, zeros. A length of 0 or less copies no data.
// A length above 60, or one longer than the data given, would write or read past a buffer: refused.
std::optional<CommandBlock> BuildCommandBlock(std::uint8_t command, std::span<const std::uint8_t> data, int length);

}  // namespace tessel
