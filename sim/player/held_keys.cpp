/*
 * Turns a press or release into the whole report the device would send, keeping the held keyboard
 * keys between calls; consumer reports are built from the action alone.
 */
#include "sim/player/held_keys.h"

#include <algorithm>

#include "capture/driver_protocol.h"
#include "capture/key_decoder.h"

namespace scenario {

std::string HeldKeys::Apply(const Action& action, Report& report) {
  const bool press = action.kind == ActionKind::kPress;
  if (!action.keyboard) {
    // Keys count from 1 and the table from 0, so key 1 reads entry 0. The usage goes out low byte
    // first.
    const std::uint16_t usage = press ? huxel::kConsumerUsages[static_cast<std::size_t>(action.key - 1)].usage : 0;
    report = Report{
        huxel::REPORT_KIND_CONSUMER,
        {huxel::kConsumerReportId, static_cast<std::uint8_t>(usage & 0xFF), static_cast<std::uint8_t>(usage >> 8)}};
    return {};
  }
  const auto held = std::find(m_keyboardHeld.begin(), m_keyboardHeld.end(), action.key);
  if (press) {
    if (held != m_keyboardHeld.end()) return "key " + std::to_string(action.key) + " is already down";
    if (m_keyboardHeld.size() == 6) return "a boot report holds at most six keys";
    m_keyboardHeld.push_back(action.key);
  } else {
    if (held == m_keyboardHeld.end()) return "key " + std::to_string(action.key) + " is not down";
    // Later keys move up: with 1, 3, 5 held, releasing 3 leaves 1, 5 in the first two slots and
    // zeros after.
    m_keyboardHeld.erase(held);
  }
  report = Report{huxel::REPORT_KIND_KEYBOARD, std::vector<std::uint8_t>(huxel::kKeyboardReportLength, 0)};
  for (std::size_t i = 0; i < m_keyboardHeld.size(); ++i) {
    report.bytes[huxel::kKeyboardFirstKeyByte + i] = static_cast<std::uint8_t>(huxel::kUsageF1 + m_keyboardHeld[i] - 1);
  }
  return {};
}

}  // namespace scenario
