/*
 * Builds key sessions in memory as encoded capture records stamped with a virtual time in
 * milliseconds. Small helpers pack key usages into keyboard or consumer reports, and a builder
 * appends them while moving its own clock forward. Each session function scripts its steps on a
 * new builder and finishes with Done, which moves the result out. Nothing here waits or reads a
 * real clock, so every call gives the same records.
 */
#include "tests/bench/recorded_sessions.h"

#include <array>

#include "capture/key_decoder.h"

namespace huxel::bench {
namespace {

constexpr std::uint8_t kLeftShift = 0x02;  // modifier byte of the boot report
constexpr std::uint8_t kUsageSpace = 0x2C;
constexpr std::uint8_t kUsageComma = 0x36;
constexpr std::uint8_t kUsagePeriod = 0x37;

std::uint8_t FKey(int key) { return static_cast<std::uint8_t>(kUsageF1 + key - 1); }

// Usages fill the key bytes in order and the rest stay 0, so an empty list is the report of all
// keys released. The list must fit behind kKeyboardFirstKeyByte, as the loop checks no bound.
CaptureRecordBytes Keyboard(std::uint8_t modifiers, std::initializer_list<std::uint8_t> usages) {
  std::array<std::uint8_t, kKeyboardReportLength> report{};
  report[0] = modifiers;
  std::size_t at = kKeyboardFirstKeyByte;
  for (const auto usage : usages) report[at++] = usage;
  return EncodeCaptureRecord(REPORT_KIND_KEYBOARD, kKeyboardReportLength, report);
}

// The usage goes low byte first: 0x00E9 is sent as E9 00 after the report id.
CaptureRecordBytes Consumer(std::uint16_t usage) {
  const std::array<std::uint8_t, kConsumerReportLength> report{
      kConsumerReportId, static_cast<std::uint8_t>(usage & 0xFF), static_cast<std::uint8_t>(usage >> 8)};
  return EncodeCaptureRecord(REPORT_KIND_CONSUMER, kConsumerReportLength, report);
}

struct Builder {
  RecordedSession session;
  std::uint32_t now = 0;
  void Pause(std::uint32_t ms) { now += ms; }
  void At(std::uint32_t afterMs, const CaptureRecordBytes& record) {
    now += afterMs;
    session.records.push_back({now, record});
  }
  // Held `ms`, with the keyboard's repeated report every `repeatMs` (0: reports only on change).
  void Hold(const CaptureRecordBytes& down, const CaptureRecordBytes& up, std::uint32_t ms, std::uint32_t repeatMs) {
    At(0, down);
    std::uint32_t held = 0;
    // The strict comparison keeps ms - held above zero, so the unsigned subtraction cannot wrap.
    // With 500 and 33 the last repeat falls at 495 and the release 5 ms later.
    while (repeatMs != 0 && held + repeatMs < ms) {
      At(repeatMs, down);
      held += repeatMs;
    }
    At(ms - held, up);
  }
  RecordedSession Done(std::string name, std::uint32_t idleAfterMs) {
    session.name = std::move(name);
    session.lengthMs = now + idleAfterMs;
    // A member is not moved implicitly on return; the builder is spent afterwards.
    return std::move(session);
  }
};

// Case is dropped here, so the caller adds Shift; any character not listed becomes a space.
std::uint8_t UsageOf(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(0x04 + (c - 'a'));
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(0x04 + (c - 'A'));
  if (c == ',') return kUsageComma;
  if (c == '.') return kUsagePeriod;
  return kUsageSpace;
}

}  // namespace

RecordedSession TypingSession() {
  static const char kText[] =
      "The quick brown fox jumps over the lazy dog, then Tessel keeps every key in order. "
      "Typing runs through the capture window like everything else.";
  Builder b;
  std::uint8_t previous = 0;
  int typed = 0;
  for (const char c : kText) {
    // The loop also visits the array's terminating null, which UsageOf would type as a space.
    if (c == '\0') break;
    const std::uint8_t usage = UsageOf(c);
    const std::uint8_t modifiers = (c >= 'A' && c <= 'Z') ? kLeftShift : 0;
    // Fast typists press the next key before letting the last one go: one report holds both.
    if (previous != 0 && previous != usage && typed % 3 == 0) {
      // 60 + 40 ms matches the 100 ms of the plain branch, so every character takes 170 ms with
      // its release.
      b.At(60, Keyboard(modifiers, {previous, usage}));
      b.At(40, Keyboard(modifiers, {usage}));
    } else {
      b.At(100, Keyboard(modifiers, {usage}));
    }
    b.At(70, Keyboard(0, {}));
    previous = usage;
    if (++typed % 40 == 0) {
      b.Pause(200);
      b.Hold(Keyboard(0, {FKey(3)}), Keyboard(0, {}), 120, 0);  // hot key 3
      b.Pause(200);
      b.Hold(Keyboard(0, {FKey(5)}), Keyboard(0, {}), 500, 33);  // hot key 5, held for its repeat
    }
  }
  return b.Done("typing", 500);
}

RecordedSession VolumeHoldSession() {
  Builder b;
  b.Hold(Keyboard(0, {FKey(9)}), Keyboard(0, {}), 2000, 33);
  b.Pause(300);
  b.Hold(Keyboard(0, {FKey(8)}), Keyboard(0, {}), 1000, 33);
  b.At(300, Consumer(0x00E9));  // consumer reports come only on change
  b.At(1500, Consumer(0));
  return b.Done("volume hold", 500);
}

RecordedSession LongPressSession() {
  Builder b;
  for (int round = 0; round < 4; ++round) {
    b.Pause(250);
    b.Hold(Keyboard(0, {FKey(12)}), Keyboard(0, {}), 700, 33);  // long: Control+Shift+F at 450 ms
    b.At(250, Keyboard(0, {FKey(10)}));
    b.At(180, Keyboard(0, {}));  // short: the previous-track key at release
    b.At(250, Consumer(0x00B5));
    // 600 ms is past the 450 ms limit; the 200 ms press below stays short of it.
    b.At(600, Consumer(0));
    b.At(250, Consumer(0x00B6));
    b.At(200, Consumer(0));
    b.At(250, Keyboard(0, {}));
  }
  return b.Done("long presses", 600);
}

}  // namespace huxel::bench
