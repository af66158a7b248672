// What the monitor's log shows: the columns of its two layouts and the texts of every row kind. The
// dialog only puts these texts into its list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "monitor/monitor_ports.h"

namespace huxel {

// Layouts of the log list, as the parent calls choose them.
inline constexpr std::int32_t LOG_LAYOUT_TOUCHPAD = 1;
inline constexpr std::int32_t LOG_LAYOUT_KEYBOARD = 2;

inline constexpr std::array<const wchar_t*, 10> kKeyboardLogColumns{
    L"####", L"Function", L"BYTE 0", L"BYTE 1", L"BYTE 2", L"BYTE 3", L"BYTE 4", L"BYTE 5", L"BYTE 6", L"BYTE 7",
};
inline constexpr std::array<const wchar_t*, 15> kTouchPadLogColumns{
    L"###",    L"Cust.", L"X_MV",  L"Y_MV",  L"Finger",  L"Op",    L"XY1_Hi", L"X1_Lo",
    L"Y1_Lo.", L"ID",    L"Attr.", L"Cust.", L"XY2_Hi.", L"X2_Lo", L"Y2_Lo",
};

// The columns of a layout; none for any other value.
std::span<const wchar_t* const> LogColumns(std::int32_t layout);

// A row's texts from column 1 on; column 0, the row's index, is the list's. No row has more texts than
// the widest layout has columns after the index, so a long block costs no more than a short one.
inline constexpr std::size_t kMaxRowTexts = kTouchPadLogColumns.size() - 1;

enum class RowKind { RawKey, RawTouch, Post, Mode, Device, Battery };

struct MonitorRow {
  RowKind kind;
  std::vector<std::wstring> texts;  // from column 1 on
  bool resizesColumn1;              // the row re-sizes column 1 to fit header and contents
};

// A report as the dispatcher got it: "Special" (mode 0), "Standard" (mode 1) or nothing (any other
// mode), then its bytes.
MonitorRow RawKeyRow(std::span<const std::uint8_t> report, std::int32_t mode);
// A forwarded touch-pad block: its bytes from column 1.
MonitorRow RawTouchRow(std::span<const std::uint8_t> block);
// A key event about to be posted: "PostMsgToUI", the code, the state.
MonitorRow PostRow(std::uint8_t code, std::uint8_t state);
// A mode pushed to the driver: "Special Mode", "Standard Mode", or an index-only row for other values.
MonitorRow ModeRow(std::int32_t mode);
// "Device Plug-Out", "Device Plug-In", "6001" or "6003"; an index-only row for DeviceEvent::Other.
MonitorRow DeviceRow(DeviceEvent event);
// "Battery Status" and the status byte.
MonitorRow BatteryRow(std::uint8_t status);

// "%d" of a row index.
std::wstring RowIndexText(std::uint64_t index);
// "%02X" of a byte.
std::wstring ByteText(std::uint8_t value);
// "0x%08X" of a window handle's low 32 bits.
std::wstring ParentHandleText(std::uintptr_t handle);

}  // namespace huxel
