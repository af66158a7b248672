// The virtual-key codes that the action engine strokes (the values of <winuser.h>'s VK_ names).
#pragma once

#include <cstdint>

namespace huxel::vk {

inline constexpr std::uint8_t kShift = 0x10;
inline constexpr std::uint8_t kControl = 0x11;
inline constexpr std::uint8_t kMenu = 0x12;  // Alt
inline constexpr std::uint8_t kLetterB = 0x42;
inline constexpr std::uint8_t kLetterF = 0x46;
inline constexpr std::uint8_t kLWin = 0x5B;
inline constexpr std::uint8_t kF1 = 0x70;  // F1+i is F(i+1), up to kF12
inline constexpr std::uint8_t kF12 = 0x7B;
inline constexpr std::uint8_t kVolumeMute = 0xAD;
inline constexpr std::uint8_t kVolumeDown = 0xAE;
inline constexpr std::uint8_t kVolumeUp = 0xAF;
inline constexpr std::uint8_t kMediaNextTrack = 0xB0;
inline constexpr std::uint8_t kMediaPrevTrack = 0xB1;
inline constexpr std::uint8_t kMediaPlayPause = 0xB3;

}  // namespace huxel::vk
