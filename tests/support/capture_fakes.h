// Fakes of the action engine's ports: one that records every call as a line of `calls`, so a test
// compares whole sequences of strokes, timer calls, posts and monitor rows as one table, and one that
// does nothing, for the fuzzers and benchmarks that only drive the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/action_engine.h"
#include "common/hex.h"

namespace huxel::testing {

using Calls = std::vector<std::string>;

inline std::string Hex(std::uint8_t value) { return "0x" + common::HexByte(value); }

inline std::string Down(std::uint8_t vk) { return "down " + Hex(vk); }
inline std::string Up(std::uint8_t vk) { return "up " + Hex(vk); }
inline Calls Tap(std::uint8_t vk) { return {Down(vk), Up(vk)}; }
inline std::string Post(std::uint8_t code, std::uint8_t state) {
  return "post " + Hex(code) + " " + std::to_string(state);
}
inline std::string SetTimer(unsigned id, unsigned ms) {
  return "SetTimer " + std::to_string(id) + " " + std::to_string(ms);
}
inline std::string KillTimer(unsigned id) { return "KillTimer " + std::to_string(id); }
inline std::string PostRow(std::uint8_t code, std::uint8_t state) {
  return "row post " + Hex(code) + " " + std::to_string(state);
}
inline std::string RawRow(std::span<const std::uint8_t> report, std::int32_t mode) {
  std::string row = "row raw";
  for (const auto b : report) row += " " + Hex(b).substr(2);
  return row + " mode " + std::to_string(mode);
}

// Joins single lines and tables in order: Seq(Down(a), Tap(b), Post(c, 1)).
inline void Append(Calls& out, const std::string& line) { out.push_back(line); }
inline void Append(Calls& out, const Calls& lines) { out.insert(out.end(), lines.begin(), lines.end()); }
template <typename... Parts>
Calls Seq(const Parts&... parts) {
  Calls out;
  (Append(out, parts), ...);
  return out;
}

class RecordingPorts final : public KeyOutputPort, public TimerPort, public HostNotifier, public MonitorSink {
 public:
  Calls calls;
  bool parent = true;
  std::uintptr_t setTimerResult = 1;  // 0: SetTimer fails
  bool recordMonitor = false;         // monitor rows are recorded only when a test asks for them

  // Returns what was recorded since the last call.
  Calls Take() {
    Calls taken;
    taken.swap(calls);
    return taken;
  }

  void KeybdEvent(std::uint8_t vk, bool keyUp) override { calls.push_back(keyUp ? Up(vk) : Down(vk)); }
  std::uintptr_t SetTimer(unsigned id, unsigned periodMs) override {
    calls.push_back(testing::SetTimer(id, periodMs));
    return setTimerResult;
  }
  void KillTimer(unsigned id) override { calls.push_back(testing::KillTimer(id)); }
  bool HasParent() const override { return parent; }
  void Post(std::uint8_t code, std::uint8_t state) override { calls.push_back(testing::Post(code, state)); }
  void AddRawKeyRow(std::span<const std::uint8_t> report, std::int32_t mode) override {
    if (recordMonitor) calls.push_back(RawRow(report, mode));
  }
  void AddPostRow(std::uint8_t code, std::uint8_t state) override {
    if (recordMonitor) calls.push_back(PostRow(code, state));
  }
};

// Every port of the engine answered with nothing: strokes and posts vanish, timers always start.
class NoOutput final : public KeyOutputPort, public TimerPort, public HostNotifier {
 public:
  void KeybdEvent(std::uint8_t /*vk*/, bool /*keyUp*/) override {}
  std::uintptr_t SetTimer(unsigned id, unsigned /*periodMs*/) override { return id; }
  void KillTimer(unsigned /*id*/) override {}
  bool HasParent() const override { return true; }
  void Post(std::uint8_t /*code*/, std::uint8_t /*state*/) override {}
};

// Driver records as the keyboard and consumer reports of top-row keys.
inline CaptureRecordBytes KeyboardRecord(std::initializer_list<int> heldKeys) {
  std::array<std::uint8_t, kKeyboardReportLength> report{};
  std::size_t at = kKeyboardFirstKeyByte;
  for (const int key : heldKeys) report[at++] = static_cast<std::uint8_t>(kUsageF1 + key - 1);
  return EncodeCaptureRecord(REPORT_KIND_KEYBOARD, kKeyboardReportLength, report);
}

inline CaptureRecordBytes ConsumerRecord(std::uint16_t usage) {
  const std::array<std::uint8_t, 3> report{kConsumerReportId, static_cast<std::uint8_t>(usage & 0xFF),
                                           static_cast<std::uint8_t>(usage >> 8)};
  return EncodeCaptureRecord(REPORT_KIND_CONSUMER, 3, report);
}

inline CaptureRecordBytes ConsumerKeyRecord(int key) {
  return ConsumerRecord(kConsumerUsages[static_cast<std::size_t>(key - 1)].usage);
}

}  // namespace huxel::testing
