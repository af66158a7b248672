// Where a program's diagnostic lines go for a support engineer, besides what the user sees: the
// system debugger output and the event log in the programs, a recording in tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// A fact with a stable id, for sinks that keep facts (the event log): the id's number and type as the
// program defines them, and the strings its text is made of.
struct DiagnosticFact {
  std::uint16_t number = 0;
  std::uint8_t type = 0;  // the program's event type
  std::vector<std::string> strings;
  std::string line;  // the same fact as one line, for sinks that write lines
};

class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  // One line, without its end.
  virtual void WriteLine(std::string_view line) = 0;
  // A fact, reported once; a sink that writes lines writes its line.
  virtual void Report(const DiagnosticFact& fact) { WriteLine(fact.line); }
};

// Every line and fact to each of several sinks, in order.
class DiagnosticSinks final : public DiagnosticSink {
 public:
  DiagnosticSinks(std::initializer_list<DiagnosticSink*> sinks) : m_sinks(sinks) {}
  void WriteLine(std::string_view line) override {
    for (DiagnosticSink* sink : m_sinks) sink->WriteLine(line);
  }
  void Report(const DiagnosticFact& fact) override {
    for (DiagnosticSink* sink : m_sinks) sink->Report(fact);
  }

 private:
  std::vector<DiagnosticSink*> m_sinks;
};

// `text` followed by a 32-bit result as "%x" writes it: lower-case, no leading zeros, no prefix of its
// own (-1 gives eight f digits).
inline std::string WithResult(std::string_view text, std::uint32_t result) {
  std::array<char, 16> digits{};
  std::snprintf(digits.data(), digits.size(), "%x", static_cast<unsigned>(result));
  return std::string(text) + digits.data();
}

}  // namespace common
