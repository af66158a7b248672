// Function-key modes of the capture library (its own numbering, independent of the tray program's file).
#pragma once

#include <cstdint>

namespace huxel {

inline constexpr std::int32_t MODE_SPECIAL = 0;
inline constexpr std::int32_t MODE_STANDARD = 1;
inline constexpr std::int32_t MODE_RELEASED = 2;

}  // namespace huxel
