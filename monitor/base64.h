// Base-64 of RFC 4648 (standard alphabet, padding, no line breaks), the form the capture configuration
// file stores its values in. Portable: the allocation of the work buffer and the last-error report go
// through an environment, so tests can make the allocation fail and the Win32 side can SetLastError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace huxel {

// The caller's buffer, terminator included, and the 8-bit work buffer the text is built in.
inline constexpr std::size_t kBase64OutputCapacity = 260;
inline constexpr std::size_t kBase64WorkBufferSize = 261;
// 192 bytes give 256 characters: the most that fits with the terminator.
inline constexpr std::size_t kBase64MaxInput = 192;
inline constexpr std::size_t kBase64MaxOutput = 256;

// Win32 error numbers, as Encode reports them.
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;       // ERROR_NOT_ENOUGH_MEMORY
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER

// Characters that `inputBytes` bytes encode to.
constexpr std::size_t Base64Length(std::size_t inputBytes) { return (inputBytes + 2) / 3 * 4; }

class Base64Environment {
 public:
  virtual ~Base64Environment() = default;
  // The work buffer, or null when it cannot be had.
  virtual std::unique_ptr<char[]> AllocateWorkBuffer(std::size_t size);
  // Where Encode reports a failure; the Win32 environment calls SetLastError.
  virtual void SetLastError(std::uint32_t code) { m_lastError = code; }
  std::uint32_t LastError() const { return m_lastError; }

 private:
  std::uint32_t m_lastError = 0;
};

class CBase64 {
 public:
  CBase64();
  explicit CBase64(Base64Environment& environment) : m_environment(&environment) {}

  // Encodes `input` into `output` as a terminated text and returns the number of characters. Returns 0
  // with nothing written when the work buffer cannot be had (last error: not enough memory) or when
  // the input is longer than 192 bytes, whose text would not fit (last error: insufficient buffer).
  std::size_t Encode(std::span<const std::uint8_t> input, std::span<wchar_t, kBase64OutputCapacity> output);

 private:
  Base64Environment* m_environment;
};

}  // namespace huxel
