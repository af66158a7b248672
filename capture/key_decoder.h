// Turns the input report of one driver record into press and release events of the twelve top-row
// keys, one event per call, keeping which keys are held between records.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "contract/huxel_contract.h"

namespace huxel {

inline constexpr std::size_t kTopRowKeys = 12;

// The HID keyboard page's F1; F1+i is key i+1.
inline constexpr std::uint8_t kUsageF1 = 0x3A;

inline constexpr std::size_t kConsumerReportLength = 3;
inline constexpr std::uint8_t kConsumerReportId = 1;
inline constexpr std::size_t kKeyboardReportLength = 8;
inline constexpr std::size_t kKeyboardFirstKeyByte = 2;  // bytes 0 (modifiers) and 1 (reserved) are ignored

struct ConsumerUsageKey {
  std::uint16_t usage;
  std::uint8_t code;
};
// Index i is top-row key i+1.
inline constexpr std::array<ConsumerUsageKey, kTopRowKeys> kConsumerUsages{{
    {0x0223, 0x3A},  // AC Home
    {0x01B0, 0x3B},
    {0x01B1, 0x3C},
    {0x01B2, 0x3D},
    {0x01B3, 0x3E},
    {0x01B4, 0x3F},
    {0x00E2, 0x40},  // Mute
    {0x00EA, 0x41},  // Volume Decrement
    {0x00E9, 0x42},  // Volume Increment
    {0x00B6, 0x43},  // Scan Previous Track
    {0x00CD, 0x44},  // Play/Pause
    {0x00B5, 0x45},  // Scan Next Track
}};

struct KeyEvent {
  std::uint8_t code;
  std::uint8_t state;  // KEY_STATE_PRESS or KEY_STATE_RELEASE
};

// One flag per top-row key: non-zero while held.
struct HeldKeys {
  std::array<std::uint8_t, kTopRowKeys> ConsumerHeld{};
  std::array<std::uint8_t, kTopRowKeys> FKeyHeld{};
};

// Yields the next event of the report and updates `held`; false (with `held` and `out` untouched)
// when the report implies no further event. Only a consumer report (kind 1, length 3, report id 1)
// or a keyboard report (kind 6, length 8) yields events; bytes past `report` are never read, whatever
// `reportLength` says.
bool DecodeNextKeyEvent(HeldKeys& held, std::uint8_t reportKind, std::span<const std::uint8_t> report,
                        std::uint8_t reportLength, KeyEvent& out);

}  // namespace huxel
