// Bounds-checked reads of little-endian fields from outside bytes: a read that would leave the bytes
// gives no value instead of reading past them, so a parser never does its own index arithmetic.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace common {

class ByteReader {
 public:
  constexpr explicit ByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  [[nodiscard]] constexpr std::size_t Size() const { return m_bytes.size(); }

  [[nodiscard]] constexpr std::optional<std::uint8_t> U8(std::size_t offset) const {
    if (!Holds(offset, 1)) return std::nullopt;
    return m_bytes[offset];
  }
  [[nodiscard]] constexpr std::optional<std::uint16_t> U16(std::size_t offset) const {
    if (!Holds(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
  }
  [[nodiscard]] constexpr std::optional<std::uint32_t> U32(std::size_t offset) const {
    if (!Holds(offset, 4)) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = (value << 8) | m_bytes[offset + i];
    return value;
  }

  // The bytes from `offset` on, at most `count` of them; empty when `offset` lies at or past the end.
  [[nodiscard]] constexpr std::span<const std::uint8_t> Bytes(std::size_t offset, std::size_t count) const {
    if (offset >= m_bytes.size()) return {};
    return m_bytes.subspan(offset, std::min(count, m_bytes.size() - offset));
  }
  // The bytes from `offset` up to the next zero byte (not included) or the end.
  [[nodiscard]] constexpr std::span<const std::uint8_t> Text(std::size_t offset) const {
    const auto rest = Bytes(offset, m_bytes.size());
    const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    return rest.first(static_cast<std::size_t>(end - rest.begin()));
  }

  // The searches scan with memchr and memcmp: a parser's walk over a large, mostly empty area then
  // costs little even in a fuzzing build, which traces every comparison the parser makes itself.

  // The offset of the first two zero bytes in a row at or after `offset`; none when no pair lies inside.
  [[nodiscard]] std::optional<std::size_t> FindZeroPair(std::size_t offset) const {
    for (auto rest = Bytes(offset, m_bytes.size()); rest.size() >= 2;) {
      // Only zeros with a byte after them: the pair must lie inside.
      const auto* zero = static_cast<const std::uint8_t*>(std::memchr(rest.data(), 0, rest.size() - 1));
      if (zero == nullptr) break;
      const auto at = static_cast<std::size_t>(zero - rest.data());
      if (rest[at + 1] == 0) return static_cast<std::size_t>(zero - m_bytes.data());
      rest = rest.subspan(at + 1);
    }
    return std::nullopt;
  }
  // The offset of the first byte other than zero at or after `offset`; Size() when there is none.
  [[nodiscard]] std::size_t SkipZeros(std::size_t offset) const {
    static constexpr std::array<std::uint8_t, 256> kZeros{};
    auto rest = Bytes(offset, m_bytes.size());
    while (rest.size() >= kZeros.size() && std::memcmp(rest.data(), kZeros.data(), kZeros.size()) == 0) {
      rest = rest.subspan(kZeros.size());
    }
    const auto other = std::ranges::find_if(rest, [](std::uint8_t byte) { return byte != 0; });
    return m_bytes.size() - rest.size() + static_cast<std::size_t>(other - rest.begin());
  }

 private:
  // Written so that no sum can wrap: `offset` may be any value a parser computed.
  [[nodiscard]] constexpr bool Holds(std::size_t offset, std::size_t count) const {
    return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
  }

  std::span<const std::uint8_t> m_bytes;
};

}  // namespace common
