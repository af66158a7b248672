// Where a program's diagnostic lines go for a support engineer, besides what the user sees: the
// system debugger output in the programs, a recording in tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace common {

class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  // One line, without its end.
  virtual void WriteLine(std::string_view line) = 0;
};

// `text` followed by a 32-bit result as "%x" writes it: lower-case, no leading zeros, no prefix of its
// own (-1 gives eight f digits).
inline std::string WithResult(std::string_view text, std::uint32_t result) {
  std::array<char, 16> digits{};
  std::snprintf(digits.data(), digits.size(), "%x", static_cast<unsigned>(result));
  return std::string(text) + digits.data();
}

}  // namespace common
