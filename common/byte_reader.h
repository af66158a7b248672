// Bounds-checked reads of little-endian fields from outside bytes: a read that would leave the bytes
// gives no value instead of reading past them, so a parser never does its own index arithmetic.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

 private:
  // Written so that no sum can wrap: `offset` may be any value a parser computed.
  [[nodiscard]] constexpr bool Holds(std::size_t offset, std::size_t count) const {
    return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
  }

  std::span<const std::uint8_t> m_bytes;
};

}  // namespace common
