/*
 * Turns each request into one command code with constant data and hands it to the port, whose
 * result goes back unchanged. Nothing is remembered between calls, so the order rests with the
 * caller: selection before mode, prologue before epilogue.
 */
#include "firmware/firmware_commands.h"

#include <array>

namespace tessel {
namespace {

constexpr std::array<std::uint8_t, 1> kModeSelect{0x01};
constexpr std::array<std::uint8_t, 3> kSpecialModeData{0x22, 0x0E, 0x77};
constexpr std::array<std::uint8_t, 3> kStandardModeData{0x22, 0x0E, 0x66};
constexpr std::array<std::uint8_t, 3> kApplyPrologue{0x03, 0xA0, 0xFA};
constexpr std::array<std::uint8_t, 2> kApplyEpilogue{0x22, 0x0E};

// Data of hot keys 2 to 6 (index 1 to 5), all with command 5.
constexpr std::array<std::array<std::uint8_t, 3>, 5> kHotKeyData{{
    {0x03, 0xA2, 0x0B},
    {0x03, 0xA2, 0x0C},
    {0x03, 0xA2, 0x0D},
    {0x03, 0xA2, 0x0E},
    {0x03, 0xA2, 0x0F},
}};
// Ties the table to the index range: 5 - 1 + 1 = 5 rows, so changing one without the other stops
// the build.
static_assert(kHotKeyData.size() == kLastFirmwareHotKey - kFirstFirmwareHotKey + 1);

}  // namespace

FirmwareResult FirmwareCommands::SelectModeSetting() { return m_port.SendAcpiCommand(kFirmwareSelect, kModeSelect); }

FirmwareResult FirmwareCommands::WriteMode(FunctionMode mode) {
  return m_port.SendAcpiCommand(kFirmwareFunction,
                                mode == FunctionMode::Special ? kSpecialModeData : kStandardModeData);
}

FirmwareResult FirmwareCommands::BeginApplyingMode() {
  return m_port.SendAcpiCommand(kFirmwareFunction, kApplyPrologue);
}

FirmwareResult FirmwareCommands::EndApplyingMode() { return m_port.SendAcpiCommand(kFirmwareConclude, kApplyEpilogue); }

FirmwareResult FirmwareCommands::RunHotKey(int index) {
  // Checked before the subtraction below, where index 0 would become -1 and then a huge unsigned
  // offset.
  if (index < kFirstFirmwareHotKey || index > kLastFirmwareHotKey) {
    return FirmwareResult::Failure(kFirmwareInvalidArgument);
  }
  return m_port.SendAcpiCommand(kFirmwareFunction, kHotKeyData[static_cast<std::size_t>(index - kFirstFirmwareHotKey)]);
}

}  // namespace tessel
