// The firmware requests of the tray program: every command code and data byte it writes. The caller
// keeps the pauses between requests and decides what a refusal means.
#pragma once

#include <cstdint>

#include "firmware/firmware_port.h"

namespace tessel {

inline constexpr std::uint8_t kFirmwareSelect = 2;    // data 01: a mode setting follows
inline constexpr std::uint8_t kFirmwareConclude = 4;  // data 22 0E: ends applying the stored mode
inline constexpr std::uint8_t kFirmwareFunction = 5;  // mode data, the apply prologue and hot keys 2-6

// What the top-row keys do without Fn.
enum class FunctionMode { Special, Standard };

// Hot keys with a firmware command: index 1 to 5 (hot keys 2 to 6).
inline constexpr int kFirstFirmwareHotKey = 1;
inline constexpr int kLastFirmwareHotKey = 5;

class FirmwareCommands {
 public:
  explicit FirmwareCommands(FirmwarePort& port) : m_port(port) {}

  // Writing a mode is two requests: the selection, then the mode itself.
  FirmwareResult SelectModeSetting();
  FirmwareResult WriteMode(FunctionMode mode);
  // Around re-applying the stored mode (start-up, resume, session connect).
  FirmwareResult BeginApplyingMode();
  FirmwareResult EndApplyingMode();
  // Hot key `index` (kFirstFirmwareHotKey to kLastFirmwareHotKey); any other index writes nothing
  // and fails with kFirmwareInvalidArgument.
  FirmwareResult RunHotKey(int index);

 private:
  FirmwarePort& m_port;
};

}  // namespace tessel
