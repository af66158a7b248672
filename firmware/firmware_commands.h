// Command codes of the block written to the firmware's WMIACPI_IO method.
#pragma once

#include <cstdint>

namespace tessel {

inline constexpr std::uint8_t kFirmwareSelect = 2;    // data 01: a mode setting follows
inline constexpr std::uint8_t kFirmwareConclude = 4;  // data 22 0E: ends applying the stored mode
inline constexpr std::uint8_t kFirmwareFunction = 5;  // mode data, the apply prologue and hot keys 2-6

}  // namespace tessel
