// Key records through the real Huxel64.dll: the strokes it injects (seen by a low-level keyboard hook)
// and the key events it posts to its parent, with the real window timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

#include "tests/win/capture_fixture.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;
using Stroke = std::pair<std::uint32_t, bool>;  // virtual key, key up

constexpr std::uint8_t kF3 = 0x3C, kF9 = 0x42, kF12 = 0x45;  // keyboard usages
constexpr std::uint16_t kConsumerVolumeUp = 0x00E9;

class CaptureEngine : public HostWithDriver {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    host().Init();  // special mode
    host().SetParentHWND(host().parent());
    ASSERT_TRUE(CaptureHost::PumpUntil([] { return driver().GetCounters().value().pendingRequests == 1; }, 10s));
    host().events.clear();
    host().ClearStrokes();
    host().records.clear();
  }
  void TearDown() override {
    host().Close();
    CaptureHost::Pump(20ms);
  }

  static bool Keyboard(std::uint8_t usage) { return driver().QueueKeyboardReport({0, 0, usage, 0, 0, 0, 0, 0}); }
  static void WaitForRecords(std::size_t count) {
    ASSERT_TRUE(CaptureHost::PumpUntil([&] { return host().records.size() >= count; }, 10s));
  }
  static std::vector<Stroke> Strokes() {
    std::vector<Stroke> out;
    for (const auto& s : host().Strokes()) out.emplace_back(s.vk, s.up);
    return out;
  }
};

// In special mode an F-key of the keyboard report is a hot key for the tray program: no stroke.
TEST_F(CaptureEngine, SpecialModeF3IsReportedAsHotKeyWithoutStroke) {
  ASSERT_TRUE(Keyboard(kF3));
  ASSERT_TRUE(Keyboard(0));
  WaitForRecords(2);
  CaptureHost::Pump(100ms);
  EXPECT_EQ(host().events, (std::vector<KeyEventPost>{{0x3C, 1}, {0x3C, 0}}));
  EXPECT_TRUE(host().Strokes().empty());
}

// The consumer usage of key 9 becomes one F9 stroke, whatever the hold; no repeat.
TEST_F(CaptureEngine, SpecialModeConsumerVolumeUpStrokesF9Once) {
  ASSERT_TRUE(driver().QueueConsumerUsage(kConsumerVolumeUp));
  WaitForRecords(1);
  CaptureHost::Pump(1000ms);
  ASSERT_TRUE(driver().QueueConsumerUsage(0));
  WaitForRecords(2);
  CaptureHost::Pump(50ms);
  EXPECT_EQ(Strokes(), (std::vector<Stroke>{{VK_F9, false}, {VK_F9, true}}));
  EXPECT_EQ(host().events, (std::vector<KeyEventPost>{{0xF9, 1}, {0xF9, 0}}));
}

// Keyboard F9 is volume up: one stroke at once, the first repeat after about 600 ms, then every 30 ms.
TEST_F(CaptureEngine, SpecialModeKeyboardF9RepeatsVolumeUpWhileHeld) {
  ASSERT_TRUE(Keyboard(kF9));
  WaitForRecords(1);
  const auto pressed = std::chrono::steady_clock::now();
  CaptureHost::Pump(1000ms);
  ASSERT_TRUE(Keyboard(0));
  WaitForRecords(2);
  const auto released = std::chrono::steady_clock::now();
  CaptureHost::Pump(200ms);

  std::vector<std::chrono::steady_clock::time_point> taps;
  for (const auto& s : host().Strokes()) {
    ASSERT_EQ(s.vk, static_cast<std::uint32_t>(VK_VOLUME_UP));
    if (!s.up) taps.push_back(s.at);
  }
  ASSERT_GE(taps.size(), 4U) << "no repeat within a one-second hold";
  // Window timers are not exact under load: the bounds are wide, the shape is what counts.
  EXPECT_LT(taps[0] - pressed, 100ms);
  EXPECT_GT(taps[1] - taps[0], 450ms) << "the repeat started too early";
  EXPECT_LT(taps[2] - taps[1], 200ms) << "the repeat is not every tick";
  EXPECT_LT(taps.back(), released + 50ms) << "the repeat went on after the release";
  EXPECT_EQ(host().events, (std::vector<KeyEventPost>{{0x42, 1}, {0x42, 0}}));
}

// Holding next track 450 ms: Shift+Control+F once, (0x47, 1) then, (0x47, 0) at the release.
TEST_F(CaptureEngine, SpecialModeNextTrackLongPress) {
  ASSERT_TRUE(Keyboard(kF12));
  WaitForRecords(1);
  CaptureHost::Pump(700ms);
  ASSERT_TRUE(Keyboard(0));
  WaitForRecords(2);
  CaptureHost::Pump(50ms);
  const std::vector<Stroke> expected = {{VK_SHIFT, false}, {VK_CONTROL, false}, {'F', false},
                                        {'F', true},       {VK_SHIFT, true},    {VK_CONTROL, true}};
  auto strokes = Strokes();
  // Wine reports the generic modifiers as their left-hand keys.
  for (auto& [vk, up] : strokes) {
    if (vk == VK_LSHIFT) vk = VK_SHIFT;
    if (vk == VK_LCONTROL) vk = VK_CONTROL;
  }
  EXPECT_EQ(strokes, expected);
  EXPECT_EQ(host().events, (std::vector<KeyEventPost>{{0x47, 1}, {0x47, 0}}));
}

// A stroke as the low-level hook saw it: its virtual key, scan code and E0 flag.
struct Expected {
  std::uint32_t vk;
  std::uint32_t scanCode;
  bool extended;
  bool operator==(const Expected&) const = default;
};

void PrintTo(const Expected& stroke, std::ostream* out) {
  *out << std::hex << "vk " << stroke.vk << " scan " << (stroke.extended ? "E0 " : "") << stroke.scanCode;
}

// Each stroke carries its key's own set-1 scan code, and the media and volume keys come as E0 keys,
// as a real keyboard sends them: F1 is 3B, not its virtual key 70 (the Kana key of a Japanese keyboard).
TEST_F(CaptureEngine, StrokesCarryTheKeysOwnScanCodesAndTheE0Flag) {
  constexpr std::uint16_t kConsumerKey1 = 0x0223, kConsumerKey12 = 0x00B5;  // in special mode: F1, F12
  constexpr std::uint8_t kF7 = 0x40;                                        // keyboard usage: mute
  ASSERT_TRUE(driver().QueueConsumerUsage(kConsumerKey1));
  ASSERT_TRUE(driver().QueueConsumerUsage(0));
  ASSERT_TRUE(driver().QueueConsumerUsage(kConsumerKey12));
  ASSERT_TRUE(driver().QueueConsumerUsage(0));
  ASSERT_TRUE(Keyboard(kF7));
  ASSERT_TRUE(Keyboard(0));
  ASSERT_TRUE(Keyboard(kF9));  // volume up, at once on the press
  ASSERT_TRUE(Keyboard(0));
  ASSERT_TRUE(Keyboard(kF12));  // next track, on a short press's release
  ASSERT_TRUE(Keyboard(0));
  WaitForRecords(10);
  CaptureHost::Pump(100ms);
  std::vector<Expected> seen;
  for (const auto& s : host().Strokes()) {
    if (s.up) continue;
    seen.push_back({s.vk, s.scanCode, s.extended});
  }
  EXPECT_EQ(seen, (std::vector<Expected>{{VK_F1, 0x3B, false},
                                         {VK_F12, 0x58, false},
                                         {VK_VOLUME_MUTE, 0x20, true},
                                         {VK_VOLUME_UP, 0x30, true},
                                         {VK_MEDIA_NEXT_TRACK, 0x19, true}}));
  // The release carries the same code and flag as the press.
  for (const auto& s : host().Strokes()) {
    if (!s.up) continue;
    const auto press = std::ranges::find(seen, s.vk, &Expected::vk);
    ASSERT_NE(press, seen.end()) << s.vk;
    EXPECT_EQ(s.scanCode, press->scanCode) << s.vk;
    EXPECT_EQ(s.extended, press->extended) << s.vk;
  }
}

}  // namespace
}  // namespace tessel::testing
