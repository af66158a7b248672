// The scan code that each synthesized stroke carries. Programs that read scan codes rather than
// virtual keys (the Remote Desktop client, virtual-machine consoles, games) see the key the user
// pressed only when the stroke carries that key's set-1 make code, and the E0 keys (media, volume,
// the Windows key, the arrow and editing keys) the extended flag: a stroke with the virtual-key code
// as its scan code sends F1 as 0x70, a Japanese keyboard's Kana key.
//
// Where the code comes from:
// - Keys whose place is the same in every layout (function keys, modifiers, media and volume, arrows
//   and editing keys) take it from the standard table below. The keyboard layout is not asked for them:
//   MapVirtualKey answers 0 for the media keys in many layouts, whose tables lack them.
// - Keys whose place the layout decides (letters, digits, punctuation: the F of Control+Shift+F is
//   elsewhere in Dvorak) take the layout's answer (MapVirtualKeyExW with MAPVK_VK_TO_VSC_EX for the
//   layout of the window that gets the stroke); without one, the US layout's place.
// Portable: the Win32 adapter asks the layout and sends the result.
#pragma once

#include <cstdint>

namespace huxel {

struct KeyScanCode {
  std::uint8_t code = 0;  // the make code without its prefix
  bool extended = false;  // an E0 key: sent with KEYEVENTF_EXTENDEDKEY
  constexpr bool operator==(const KeyScanCode&) const = default;
};

// Whether the layout decides the key's place, so that its answer is to be asked for.
bool DependsOnLayout(std::uint8_t vk);

// `layoutAnswer`: MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC_EX, layout), the prefix (0xE0 or 0xE1) in its
// high byte; 0 when the layout has none or was not asked. A key in neither table and without an answer
// gets scan code 0, which tells programs that read scan codes that the stroke has none.
KeyScanCode ScanCodeOf(std::uint8_t vk, std::uint16_t layoutAnswer);

}  // namespace huxel
