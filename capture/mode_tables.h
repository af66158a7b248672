// What each decoded key event does in special and in standard mode: the strokes or timer action on
// press and on release, and the code the event is reported to the host as.
#pragma once

#include <array>
#include <cstdint>

#include "capture/key_decoder.h"
#include "capture/virtual_keys.h"

namespace huxel {

enum class PressAction : std::uint8_t {
  kNothing,
  kTap,  // TapKey of tapVk
  kStartVolumeDown,
  kStartVolumeUp,
  kStartLongPressPrev,  // key 10
  kStartLongPressNext,  // key 12
};

enum class ReleaseAction : std::uint8_t {
  kNothing,
  kStopVolume,
  kEndLongPressPrev,  // key 10: reports (0x43, 1), (0x43, 0) or (0x46, 0) itself
  kEndLongPressNext,  // key 12: reports (0x45, 1), (0x45, 0) or (0x47, 0) itself
};

// Previous and next track report through their long-press handling, not through the table.
inline constexpr std::uint8_t kReportedByLongPress = 0;

struct KeyAction {
  std::uint8_t code;  // as decoded
  PressAction onPress;
  std::uint8_t tapVk;
  ReleaseAction onRelease;
  std::uint8_t reportAs;  // reported with the event's state after the action, unless kReportedByLongPress
};

// Both tables hold the decoded codes 0x3A-0x45 (consumer usages) at rows 0-11 and 0xF1-0xFC (keyboard
// F-keys) at rows 12-23.
inline constexpr std::size_t kModeTableRows = 2 * kTopRowKeys;
using ModeTable = std::array<KeyAction, kModeTableRows>;

// The row of a decoded code; kModeTableRows when there is none.
constexpr std::size_t ModeTableRow(std::uint8_t code) {
  if (code >= KEY_CODE_HOTKEY_FIRST && code <= KEY_CODE_HOTKEY_LAST) return code - KEY_CODE_HOTKEY_FIRST;
  if (code >= KEY_CODE_FKEY_FIRST && code <= KEY_CODE_FKEY_LAST) return kTopRowKeys + (code - KEY_CODE_FKEY_FIRST);
  return kModeTableRows;
}

namespace table_rows {
constexpr KeyAction Reports(std::uint8_t code, std::uint8_t as) {
  return {code, PressAction::kNothing, 0, ReleaseAction::kNothing, as};
}
constexpr KeyAction Taps(std::uint8_t code, std::uint8_t vk, std::uint8_t as) {
  return {code, PressAction::kTap, vk, ReleaseAction::kNothing, as};
}
constexpr KeyAction Volume(std::uint8_t code, PressAction start, std::uint8_t as) {
  return {code, start, 0, ReleaseAction::kStopVolume, as};
}
constexpr KeyAction LongPress(std::uint8_t code, PressAction start, ReleaseAction end) {
  return {code, start, 0, end, kReportedByLongPress};
}
constexpr std::uint8_t F(int n) { return static_cast<std::uint8_t>(vk::kF1 + n - 1); }
}  // namespace table_rows

// Special mode: a consumer usage becomes the F-key stroke, a keyboard F-key the key's hot-key function.
inline constexpr ModeTable kSpecialModeTable = [] {
  using namespace table_rows;
  return ModeTable{{
      Taps(0x3A, F(1), 0xF1),
      Taps(0x3B, F(2), 0xF2),
      Taps(0x3C, F(3), 0xF3),
      Taps(0x3D, F(4), 0xF4),
      Taps(0x3E, F(5), 0xF5),
      Taps(0x3F, F(6), 0xF6),
      Taps(0x40, F(7), 0xF7),
      Taps(0x41, F(8), 0xF8),
      Taps(0x42, F(9), 0xF9),
      Taps(0x43, F(10), 0xFA),
      Taps(0x44, F(11), 0xFB),
      Taps(0x45, F(12), 0xFC),
      Reports(0xF1, 0x3A),
      Reports(0xF2, 0x3B),
      Reports(0xF3, 0x3C),
      Reports(0xF4, 0x3D),
      Reports(0xF5, 0x3E),
      Reports(0xF6, 0x3F),
      Taps(0xF7, vk::kVolumeMute, 0x40),
      Volume(0xF8, PressAction::kStartVolumeDown, 0x41),
      Volume(0xF9, PressAction::kStartVolumeUp, 0x42),
      LongPress(0xFA, PressAction::kStartLongPressPrev, ReleaseAction::kEndLongPressPrev),
      Taps(0xFB, vk::kMediaPlayPause, 0x44),
      LongPress(0xFC, PressAction::kStartLongPressNext, ReleaseAction::kEndLongPressNext),
  }};
}();

// Standard mode: everything is reported as decoded; only previous/next track act.
inline constexpr ModeTable kStandardModeTable = [] {
  using namespace table_rows;
  return ModeTable{{
      Reports(0x3A, 0x3A), Reports(0x3B, 0x3B),
      Reports(0x3C, 0x3C), Reports(0x3D, 0x3D),
      Reports(0x3E, 0x3E), Reports(0x3F, 0x3F),
      Reports(0x40, 0x40), Reports(0x41, 0x41),
      Reports(0x42, 0x42), LongPress(0x43, PressAction::kStartLongPressPrev, ReleaseAction::kEndLongPressPrev),
      Reports(0x44, 0x44), LongPress(0x45, PressAction::kStartLongPressNext, ReleaseAction::kEndLongPressNext),
      Reports(0xF1, 0xF1), Reports(0xF2, 0xF2),
      Reports(0xF3, 0xF3), Reports(0xF4, 0xF4),
      Reports(0xF5, 0xF5), Reports(0xF6, 0xF6),
      Reports(0xF7, 0xF7), Reports(0xF8, 0xF8),
      Reports(0xF9, 0xF9), Reports(0xFA, 0xFA),
      Reports(0xFB, 0xFB), Reports(0xFC, 0xFC),
  }};
}();

constexpr bool RowsMatchCodes(const ModeTable& table) {
  for (std::size_t row = 0; row < kModeTableRows; ++row) {
    if (ModeTableRow(table[row].code) != row) return false;
  }
  return true;
}
static_assert(RowsMatchCodes(kSpecialModeTable) && RowsMatchCodes(kStandardModeTable));

}  // namespace huxel
