// What crosses between Tessel.exe and Huxel64.dll, and only that: the exports with their names and
// types, the key-event message, its codes and states, and the library's modes. Both deliverables, the
// simulated notebook and the tests include it. Portable: no <windows.h>.
#pragma once

#include <cstdint>

// The window handle's type as <windows.h> declares it (a pointer to this incomplete struct).
struct HWND__;

namespace huxel {

using HostWindow = ::HWND__*;

// The library's exports (C linkage), bound by name at run time. The library's own declarations are
// checked against these types when it is built.
using InitExport = void (*)() noexcept;
using CloseExport = void (*)() noexcept;
using SetParentExport = void (*)(HostWindow parent) noexcept;  // Huxel_SetParentHWND, Huxel_SetParentWindow
using SetFunctionKeyModeExport = void (*)(int mode) noexcept;
using SetMouseMaskExport = void (*)(unsigned char mask) noexcept;

inline constexpr char kInitExportName[] = "Huxel_Init";
inline constexpr char kCloseExportName[] = "Huxel_Close";
inline constexpr char kSetParentHwndExportName[] = "Huxel_SetParentHWND";
inline constexpr char kSetParentWindowExportName[] = "Huxel_SetParentWindow";
inline constexpr char kSetFunctionKeyModeExportName[] = "Huxel_SetFunctionKeyMode";
inline constexpr char kSetMouseMaskExportName[] = "Huxel_SetMouseMask";

// The window message the library posts key events with, registered by name in both programs.
inline constexpr wchar_t kKeyEventMessageName[] = L"Huxel_GetKeyEvent";

// Key event states (lParam of the key-event message).
inline constexpr std::uint8_t KEY_STATE_RELEASE = 0;
inline constexpr std::uint8_t KEY_STATE_PRESS = 1;

// Key event codes (wParam): hot-key functions of top-row keys 1-12 (the HID usages of F1-F12),
// F-keys 1-12, and the two long presses.
inline constexpr std::uint8_t KEY_CODE_HOTKEY_FIRST = 0x3A;
inline constexpr std::uint8_t KEY_CODE_HOTKEY_LAST = 0x45;
inline constexpr std::uint8_t KEY_CODE_FKEY_FIRST = 0xF1;
inline constexpr std::uint8_t KEY_CODE_FKEY_LAST = 0xFC;
inline constexpr std::uint8_t KEY_CODE_LONG_PREV = 0x46;
inline constexpr std::uint8_t KEY_CODE_LONG_NEXT = 0x47;

// The hot-key code of top-row key `key` (1-12).
constexpr std::uint8_t HotKeyCode(unsigned key) { return static_cast<std::uint8_t>(KEY_CODE_HOTKEY_FIRST + key - 1); }

// Function-key modes of Huxel_SetFunctionKeyMode (the library's numbering; the tray program's mode
// state file numbers them the other way round).
inline constexpr std::int32_t MODE_SPECIAL = 0;
inline constexpr std::int32_t MODE_STANDARD = 1;
inline constexpr std::int32_t MODE_RELEASED = 2;

}  // namespace huxel
