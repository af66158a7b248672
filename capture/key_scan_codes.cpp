#include "capture/key_scan_codes.h"

#include <algorithm>
#include <array>

namespace huxel {
namespace {

struct KeyPlace {
  std::uint8_t vk;
  std::uint8_t code;
  bool extended;
};

// Set-1 make codes of the keys whose place no layout moves (the values of <winuser.h>'s VK_ names).
constexpr std::array kFixedPlaces = std::to_array<KeyPlace>({
    {0x08, 0x0E, false},  // Backspace
    {0x09, 0x0F, false},  // Tab
    {0x0D, 0x1C, false},  // Enter
    {0x10, 0x2A, false},  // Shift: the left one
    {0x11, 0x1D, false},  // Control: the left one
    {0x12, 0x38, false},  // Alt: the left one
    {0x14, 0x3A, false},  // Caps Lock
    {0x1B, 0x01, false},  // Esc
    {0x20, 0x39, false},  // Space
    {0x21, 0x49, true},   // Page Up
    {0x22, 0x51, true},   // Page Down
    {0x23, 0x4F, true},   // End
    {0x24, 0x47, true},   // Home
    {0x25, 0x4B, true},   // Left
    {0x26, 0x48, true},   // Up
    {0x27, 0x4D, true},   // Right
    {0x28, 0x50, true},   // Down
    {0x2D, 0x52, true},   // Insert
    {0x2E, 0x53, true},   // Delete
    {0x5B, 0x5B, true},   // left Windows key
    {0x5C, 0x5C, true},   // right Windows key
    {0x5D, 0x5D, true},   // Applications
    {0x70, 0x3B, false},  // F1
    {0x71, 0x3C, false},  // F2
    {0x72, 0x3D, false},  // F3
    {0x73, 0x3E, false},  // F4
    {0x74, 0x3F, false},  // F5
    {0x75, 0x40, false},  // F6
    {0x76, 0x41, false},  // F7
    {0x77, 0x42, false},  // F8
    {0x78, 0x43, false},  // F9
    {0x79, 0x44, false},  // F10
    {0x7A, 0x57, false},  // F11
    {0x7B, 0x58, false},  // F12
    {0xA0, 0x2A, false},  // left Shift
    {0xA1, 0x36, false},  // right Shift
    {0xA2, 0x1D, false},  // left Control
    {0xA3, 0x1D, true},   // right Control
    {0xA4, 0x38, false},  // left Alt
    {0xA5, 0x38, true},   // right Alt
    {0xA6, 0x6A, true},   // Browser Back
    {0xA7, 0x69, true},   // Browser Forward
    {0xA8, 0x67, true},   // Browser Refresh
    {0xA9, 0x68, true},   // Browser Stop
    {0xAA, 0x65, true},   // Browser Search
    {0xAB, 0x66, true},   // Browser Favorites
    {0xAC, 0x32, true},   // Browser Home
    {0xAD, 0x20, true},   // Volume Mute
    {0xAE, 0x2E, true},   // Volume Down
    {0xAF, 0x30, true},   // Volume Up
    {0xB0, 0x19, true},   // Next Track
    {0xB1, 0x10, true},   // Previous Track
    {0xB2, 0x24, true},   // Stop
    {0xB3, 0x22, true},   // Play/Pause
    {0xB4, 0x6C, true},   // Mail
    {0xB5, 0x6D, true},   // Media Select
    {0xB6, 0x6B, true},   // Launch App 1
    {0xB7, 0x21, true},   // Launch App 2
});

// The US layout's places of the keys whose place the layout decides: what a layout without an answer
// gets.
constexpr std::array<std::uint8_t, 26> kUsLetters{0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr std::array kUsPunctuation = std::to_array<KeyPlace>({
    {0xBA, 0x27, false},  // ;
    {0xBB, 0x0D, false},  // =
    {0xBC, 0x33, false},  // ,
    {0xBD, 0x0C, false},  // -
    {0xBE, 0x34, false},  // .
    {0xBF, 0x35, false},  // /
    {0xC0, 0x29, false},  // `
    {0xDB, 0x1A, false},  // [
    {0xDC, 0x2B, false},  // backslash
    {0xDD, 0x1B, false},  // ]
    {0xDE, 0x28, false},  // '
    {0xE2, 0x56, false},  // the key beside the left Shift on 102-key keyboards
});

const KeyPlace* Find(const auto& table, std::uint8_t vk) {
  const auto* found = std::ranges::find(table, vk, &KeyPlace::vk);
  return found == table.end() ? nullptr : found;
}

KeyScanCode UsPlace(std::uint8_t vk) {
  if (vk >= 0x41 && vk <= 0x5A) return {kUsLetters[vk - 0x41], false};
  if (vk == 0x30) return {0x0B, false};                                                // 0
  if (vk >= 0x31 && vk <= 0x39) return {static_cast<std::uint8_t>(vk - 0x2F), false};  // 1 to 9: 02 to 0A
  if (const KeyPlace* place = Find(kUsPunctuation, vk)) return {place->code, place->extended};
  return {};
}

}  // namespace

bool DependsOnLayout(std::uint8_t vk) { return UsPlace(vk) != KeyScanCode{}; }

KeyScanCode ScanCodeOf(std::uint8_t vk, std::uint16_t layoutAnswer) {
  if (const KeyPlace* place = Find(kFixedPlaces, vk)) return {place->code, place->extended};
  const auto code = static_cast<std::uint8_t>(layoutAnswer & 0xFF);
  // Only E0 is an extended key; an E1 key (Pause) cannot be sent with its prefix by a stroke.
  if (code != 0) return {code, (layoutAnswer >> 8) == 0xE0};
  return UsPlace(vk);
}

}  // namespace huxel
