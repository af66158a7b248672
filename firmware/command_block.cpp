/*
 * Lays out one firmware command as a fixed-size block, or refuses a length that the block or the
 * caller's data cannot meet.
 */
#include "firmware/command_block.h"

#include <algorithm>

namespace tessel {

std::optional<CommandBlock> BuildCommandBlock(std::uint8_t command, std::span<const std::uint8_t> data, int length) {
  if (length > kCommandBlockMaxData) return std::nullopt;
  if (length > 0 && data.size() < static_cast<std::size_t>(length)) return std::nullopt;
  CommandBlock block{};
  block[0] = 0x01;
  block[1] = 0x10;
  block[2] = command;
  block[3] = static_cast<std::uint8_t>(length);
  // A length of 3 fills bytes 4 to 6; bytes 7 to 63 keep their zeros.
  if (length > 0) std::copy_n(data.begin(), length, block.begin() + 4);
  return block;
}

}  // namespace tessel
