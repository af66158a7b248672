/*
 * Turns what the capture library reports into the texts a log row shows, and picks the column
 * titles of a layout. The row builders touch no window and keep no state: each returns a finished
 * MonitorRow, which the log model queues and later numbers. The raw rows leave column 1's width
 * alone, while the post, mode, device and battery rows ask for it to be re-sized.
 */
#include "monitor/monitor_rows.h"

#include <algorithm>

#include "common/hex.h"
#include "contract/huxel_contract.h"

namespace huxel {
namespace {

void AppendBytes(std::vector<std::wstring>& texts, std::span<const std::uint8_t> bytes) {
  // Texts already in the row count against the limit of 14: a key row, whose mode text comes
  // first, takes at most 13 bytes, a touch row 14. The inner min keeps the unsigned subtraction
  // from wrapping.
  const std::size_t room = kMaxRowTexts - std::min(texts.size(), kMaxRowTexts);
  for (const std::uint8_t b : bytes.first(std::min(bytes.size(), room))) texts.push_back(ByteText(b));
}

}  // namespace

std::span<const wchar_t* const> LogColumns(std::int32_t layout) {
  if (layout == LOG_LAYOUT_KEYBOARD) return kKeyboardLogColumns;
  if (layout == LOG_LAYOUT_TOUCHPAD) return kTouchPadLogColumns;
  return {};
}

MonitorRow RawKeyRow(std::span<const std::uint8_t> report, std::int32_t mode) {
  MonitorRow row{RowKind::RawKey, {}, false};
  row.texts.reserve(kMaxRowTexts);
  // An unknown mode still adds an empty text, so that the first byte stays in column 2, under
  // "BYTE 0".
  row.texts.emplace_back(mode == MODE_SPECIAL ? L"Special" : mode == MODE_STANDARD ? L"Standard" : L"");
  AppendBytes(row.texts, report);
  return row;
}

MonitorRow RawTouchRow(std::span<const std::uint8_t> block) {
  MonitorRow row{RowKind::RawTouch, {}, false};
  row.texts.reserve(kMaxRowTexts);
  AppendBytes(row.texts, block);
  return row;
}

MonitorRow PostRow(std::uint8_t code, std::uint8_t state) {
  return {RowKind::Post, {L"PostMsgToUI", ByteText(code), ByteText(state)}, true};
}

MonitorRow ModeRow(std::int32_t mode) {
  MonitorRow row{RowKind::Mode, {}, true};
  if (mode == MODE_SPECIAL) row.texts.emplace_back(L"Special Mode");
  if (mode == MODE_STANDARD) row.texts.emplace_back(L"Standard Mode");
  return row;
}

MonitorRow DeviceRow(DeviceEvent event) {
  MonitorRow row{RowKind::Device, {}, true};
  switch (event) {
    case DeviceEvent::PlugOut:
      row.texts.emplace_back(L"Device Plug-Out");
      break;
    case DeviceEvent::PlugIn:
      row.texts.emplace_back(L"Device Plug-In");
      break;
    case DeviceEvent::StandardDevice:
      row.texts.emplace_back(L"6001");
      break;
    case DeviceEvent::ElanDevice:
      row.texts.emplace_back(L"6003");
      break;
    case DeviceEvent::Other:
      break;
  }
  return row;
}

MonitorRow BatteryRow(std::uint8_t status) { return {RowKind::Battery, {L"Battery Status", ByteText(status)}, true}; }

std::wstring RowIndexText(std::uint64_t index) { return std::to_wstring(index); }

std::wstring ByteText(std::uint8_t value) { return common::HexByte<wchar_t>(value); }

std::wstring ParentHandleText(std::uintptr_t handle) {
  return L"0x" + common::HexDigits<wchar_t>(static_cast<std::uint32_t>(handle & 0xFFFFFFFFU), 8);
}

}  // namespace huxel
