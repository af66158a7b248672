#include "monitor/base64.h"

#include <new>

namespace huxel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Base64Environment& DefaultEnvironment() {
  static Base64Environment environment;
  return environment;
}

}  // namespace

std::unique_ptr<char[]> Base64Environment::AllocateWorkBuffer(std::size_t size) {
  return std::unique_ptr<char[]>(new (std::nothrow) char[size]);
}

CBase64::CBase64() : m_environment(&DefaultEnvironment()) {}

std::size_t CBase64::Encode(std::span<const std::uint8_t> input, std::span<wchar_t, kBase64OutputCapacity> output) {
  if (input.size() > kBase64MaxInput) {
    m_environment->SetLastError(kErrorInsufficientBuffer);
    return 0;
  }
  const std::unique_ptr<char[]> work = m_environment->AllocateWorkBuffer(kBase64WorkBufferSize);
  if (!work) {
    m_environment->SetLastError(kErrorNotEnoughMemory);
    return 0;
  }
  std::size_t length = 0;
  std::size_t at = 0;
  for (; at + 3 <= input.size(); at += 3) {
    const std::uint32_t group = (std::uint32_t{input[at]} << 16) | (std::uint32_t{input[at + 1]} << 8) | input[at + 2];
    work[length++] = kAlphabet[(group >> 18) & 63];
    work[length++] = kAlphabet[(group >> 12) & 63];
    work[length++] = kAlphabet[(group >> 6) & 63];
    work[length++] = kAlphabet[group & 63];
  }
  if (const std::size_t rest = input.size() - at; rest != 0) {
    const std::uint32_t group = (std::uint32_t{input[at]} << 16) | (rest == 2 ? std::uint32_t{input[at + 1]} << 8 : 0);
    work[length++] = kAlphabet[(group >> 18) & 63];
    work[length++] = kAlphabet[(group >> 12) & 63];
    work[length++] = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    work[length++] = '=';
  }
  // The alphabet is ASCII, which every ANSI code page widens to the same characters.
  for (std::size_t i = 0; i < length; ++i) output[i] = static_cast<wchar_t>(static_cast<unsigned char>(work[i]));
  output[length] = L'\0';
  return length;
}

}  // namespace huxel
