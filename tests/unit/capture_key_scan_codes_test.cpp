#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "capture/key_scan_codes.h"
#include "capture/mode_tables.h"
#include "capture/virtual_keys.h"

namespace huxel {
namespace {

struct ScanCase {
  const char* name;
  std::uint8_t vk;
  std::uint16_t layoutAnswer;
  KeyScanCode expected;
};

// Every key the engine strokes, with the set-1 code and E0 flag a real keyboard sends for it. The
// layout's answer is what MapVirtualKeyExW may give: for the fixed keys it is not asked (the adapter
// passes 0), and a wrong one (a media key without its prefix, as layouts without media keys answer)
// changes nothing.
TEST(KeyScanCodes, EveryKeyTheEngineStrokesCarriesItsOwnScanCode) {
  const ScanCase cases[] = {
      {"F1", vk::kF1, 0, {0x3B, false}},
      {"F2", vk::kF1 + 1, 0, {0x3C, false}},
      {"F3", vk::kF1 + 2, 0, {0x3D, false}},
      {"F4", vk::kF1 + 3, 0, {0x3E, false}},
      {"F5", vk::kF1 + 4, 0, {0x3F, false}},
      {"F6", vk::kF1 + 5, 0, {0x40, false}},
      {"F7", vk::kF1 + 6, 0, {0x41, false}},
      {"F8", vk::kF1 + 7, 0, {0x42, false}},
      {"F9", vk::kF1 + 8, 0, {0x43, false}},
      {"F10", vk::kF1 + 9, 0, {0x44, false}},
      {"F11", vk::kF1 + 10, 0, {0x57, false}},
      {"F12", vk::kF12, 0, {0x58, false}},
      {"mute", vk::kVolumeMute, 0, {0x20, true}},
      {"volume down", vk::kVolumeDown, 0, {0x2E, true}},
      {"volume up", vk::kVolumeUp, 0, {0x30, true}},
      {"next track", vk::kMediaNextTrack, 0, {0x19, true}},
      {"previous track", vk::kMediaPrevTrack, 0, {0x10, true}},
      {"play/pause", vk::kMediaPlayPause, 0, {0x22, true}},
      {"volume up, the layout without its prefix", vk::kVolumeUp, 0x0030, {0x30, true}},
      {"next track, a layout that has none", vk::kMediaNextTrack, 0, {0x19, true}},
      {"Shift", vk::kShift, 0, {0x2A, false}},
      {"Control", vk::kControl, 0, {0x1D, false}},
      {"Alt", vk::kMenu, 0, {0x38, false}},
      {"Windows key", vk::kLWin, 0, {0x5B, true}},
      // The letters of Control+Shift+F and +B: where the layout puts them.
      {"F, US layout", vk::kLetterF, 0x0021, {0x21, false}},
      {"F, Dvorak", vk::kLetterF, 0x0015, {0x15, false}},
      {"F, no answer: the US place", vk::kLetterF, 0, {0x21, false}},
      {"B, US layout", vk::kLetterB, 0x0030, {0x30, false}},
      {"B, Dvorak", vk::kLetterB, 0x0031, {0x31, false}},
      {"B, no answer: the US place", vk::kLetterB, 0, {0x30, false}},
      // Not sent today; if the engine ever sends them, they are E0 keys.
      {"Left", 0x25, 0, {0x4B, true}},
      {"Down", 0x28, 0, {0x50, true}},
      {"Delete", 0x2E, 0, {0x53, true}},
      {"Home", 0x24, 0, {0x47, true}},
      {"right Control", 0xA3, 0, {0x1D, true}},
      // Keys of neither table take the layout's answer with its prefix.
      {"an E0 answer", 0x90, 0xE045, {0x45, true}},
      {"an E1 answer is no E0 key", 0x13, 0xE11D, {0x1D, false}},
      {"no answer at all", 0x90, 0, {0x00, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScanCodeOf(c.vk, c.layoutAnswer), c.expected);
  }
}

TEST(KeyScanCodes, OnlyKeysThatALayoutMovesAskTheLayout) {
  for (const std::uint8_t vk :
       {vk::kLetterB, vk::kLetterF, std::uint8_t{0x41}, std::uint8_t{0x5A}, std::uint8_t{0x30}, std::uint8_t{0xBA}}) {
    EXPECT_TRUE(DependsOnLayout(vk)) << int{vk};
  }
  for (const std::uint8_t vk :
       {vk::kF1, vk::kF12, vk::kVolumeMute, vk::kMediaNextTrack, vk::kShift, vk::kLWin, std::uint8_t{0x25}}) {
    EXPECT_FALSE(DependsOnLayout(vk)) << int{vk};
  }
}

// No key of the mode tables, the volume repeat, the long press or the modifiers goes out with scan code
// 0 or with its virtual-key code as scan code, the stroke that the old (vk, vk) call made.
TEST(KeyScanCodes, NoKeyTheEngineSendsGoesOutWithoutOrWithItsVirtualKeyAsScanCode) {
  std::set<std::uint8_t> sent{vk::kVolumeDown, vk::kVolumeUp, vk::kMediaNextTrack, vk::kMediaPrevTrack, vk::kLetterB,
                              vk::kLetterF,    vk::kShift,    vk::kControl,        vk::kMenu,           vk::kLWin};
  for (const auto* table : {&kSpecialModeTable, &kStandardModeTable}) {
    for (const KeyAction& action : *table) {
      if (action.onPress == PressAction::kTap) sent.insert(action.tapVk);
    }
  }
  ASSERT_EQ(sent.size(), 12U + 10U + 2U);  // F1-F12, the ten named above, mute and play/pause
  for (const std::uint8_t vk : sent) {
    const KeyScanCode scan = ScanCodeOf(vk, 0);
    EXPECT_NE(scan.code, 0) << int{vk};
    // Only the Windows key's code equals its virtual key; it is an E0 key, which the old stroke was not.
    EXPECT_TRUE(scan.code != vk || scan.extended) << int{vk};
  }
}

}  // namespace
}  // namespace huxel
