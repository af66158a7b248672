#include "capture/key_decoder.h"

#include <algorithm>

#include "capture/driver_protocol.h"

namespace huxel {
namespace {

bool DecodeConsumer(std::array<std::uint8_t, kTopRowKeys>& held,
                    std::span<const std::uint8_t, kConsumerReportLength> report, KeyEvent& out) {
  if (report[0] != kConsumerReportId) return false;
  const auto usage = static_cast<std::uint16_t>(report[1] | (report[2] << 8));
  if (usage == 0) {
    // Nothing held any more: one release per call, lowest key first.
    const auto found = std::find_if(held.begin(), held.end(), [](std::uint8_t flag) { return flag != 0; });
    if (found == held.end()) return false;
    *found = 0;
    out = {static_cast<std::uint8_t>(KEY_CODE_HOTKEY_FIRST + (found - held.begin())), KEY_STATE_RELEASE};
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
  const auto keys = report.subspan<kKeyboardFirstKeyByte>();
  for (std::size_t i = 0; i < kTopRowKeys; ++i) {
    const auto usage = static_cast<std::uint8_t>(kUsageF1 + i);
    const bool present = std::find(keys.begin(), keys.end(), usage) != keys.end();
    if (present == (held[i] != 0)) continue;
    held[i] = present ? 1 : 0;
    out = {static_cast<std::uint8_t>(KEY_CODE_FKEY_FIRST + i), present ? KEY_STATE_PRESS : KEY_STATE_RELEASE};
    return true;
  }
  return false;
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
