#include "capture/key_decoder.h"

#include <bit>

#include "capture/driver_protocol.h"
#include "common/byte_reader.h"

namespace huxel {
namespace {

// Bit i set: flag i is set.
unsigned FlagBits(const std::array<std::uint8_t, kTopRowKeys>& flags) {
  unsigned bits = 0;
  for (std::size_t i = 0; i < kTopRowKeys; ++i) bits |= (flags[i] != 0 ? 1U : 0U) << i;
  return bits;
}

bool DecodeConsumer(std::array<std::uint8_t, kTopRowKeys>& held,
                    std::span<const std::uint8_t, kConsumerReportLength> report, KeyEvent& out) {
  if (report[0] != kConsumerReportId) return false;
  const std::uint16_t usage = common::ByteReader(report).U16(1).value_or(0);
  if (usage == 0) {
    // Nothing held any more: one release per call, lowest key first.
    const unsigned heldBits = FlagBits(held);
    if (heldBits == 0) return false;
    const auto i = static_cast<std::size_t>(std::countr_zero(heldBits));
    held[i] = 0;
    out = {static_cast<std::uint8_t>(KEY_CODE_HOTKEY_FIRST + i), KEY_STATE_RELEASE};
    return true;
  }
  for (std::size_t i = 0; i < kTopRowKeys; ++i) {
    if (kConsumerUsages[i].usage != usage) continue;
    if (held[i] != 0) return false;
    held[i] = 1;
    out = {kConsumerUsages[i].code, KEY_STATE_PRESS};
    return true;
  }
  return false;  // a usage outside the table
}

bool DecodeKeyboard(std::array<std::uint8_t, kTopRowKeys>& held,
                    std::span<const std::uint8_t, kKeyboardReportLength> report, KeyEvent& out) {
  unsigned presentBits = 0;  // bit i: usage F1+i is among the report's key bytes
  for (const std::uint8_t usage : report.subspan<kKeyboardFirstKeyByte>()) {
    const unsigned index = usage - unsigned{kUsageF1};  // wraps for usages below F1
    if (index < kTopRowKeys) presentBits |= 1U << index;
  }
  // The lowest key whose flag disagrees with the report goes down or up.
  const unsigned changed = presentBits ^ FlagBits(held);
  if (changed == 0) return false;
  const auto i = static_cast<std::size_t>(std::countr_zero(changed));
  const bool present = ((presentBits >> i) & 1U) != 0;
  held[i] = present ? 1 : 0;
  out = {static_cast<std::uint8_t>(KEY_CODE_FKEY_FIRST + i), present ? KEY_STATE_PRESS : KEY_STATE_RELEASE};
  return true;
}

}  // namespace

bool DecodeNextKeyEvent(HeldKeys& held, std::uint8_t reportKind, std::span<const std::uint8_t> report,
                        std::uint8_t reportLength, KeyEvent& out) {
  if (reportKind == REPORT_KIND_CONSUMER) {
    if (reportLength != kConsumerReportLength || report.size() < kConsumerReportLength) return false;
    return DecodeConsumer(held.ConsumerHeld, report.first<kConsumerReportLength>(), out);
  }
  if (reportKind == REPORT_KIND_KEYBOARD) {
    if (reportLength != kKeyboardReportLength || report.size() < kKeyboardReportLength) return false;
    return DecodeKeyboard(held.FKeyHeld, report.first<kKeyboardReportLength>(), out);
  }
  return false;
}

}  // namespace huxel
