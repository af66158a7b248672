// What the tray's hidden window does with a message, and which mode text each item of its menu shows.
// tray/win/system_tray only carries these out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace tessel {

// The messages and codes the rules look at, as the platform numbers them (tray/win checks them).
inline constexpr unsigned kMessagePowerBroadcast = 0x0218;  // WM_POWERBROADCAST
inline constexpr unsigned kPowerResumeAutomatic = 0x0012;   // PBT_APMRESUMEAUTOMATIC
inline constexpr unsigned kMessageSettingChange = 0x001A;   // WM_SETTINGCHANGE
inline constexpr unsigned kSettingWorkArea = 0x002F;        // SPI_SETWORKAREA
inline constexpr unsigned kMessageTimer = 0x0113;           // WM_TIMER

enum class TrayRoute {
  Default,           // the window's default handling
  IconNotify,        // a mouse notification of the icon
  ReAdd,             // the taskbar was recreated: re-add the icon, answer 0
  DefaultThenReAdd,  // a setting changed: default handling, then re-add when it was the work area
  RetryReAdd,        // the retry timer of a lost icon: re-add it, answer 0
  ShellChangeDue,    // the timer of a burst of shell changes: what they owe is done now, answer 0
  EndRequest,        // a close or end-of-session request: the main dialog's, whose answer it gets
};

struct TrayReaction {
  bool applySavedMode = false;  // resumed from sleep, where the firmware lost the mode
  TrayRoute route = TrayRoute::Default;
  bool operator==(const TrayReaction&) const = default;
};

// The two messages whose numbers are fixed at run time: the icon's callback and "TaskbarCreated".
struct TrayMessageIds {
  unsigned callback;
  unsigned taskbarCreated;
};

TrayReaction ReactToTrayMessage(unsigned message, std::uintptr_t wParam, bool hasOwner, TrayMessageIds ids);
// Whether a setting change re-adds the icon: only a changed work area moves it.
[[nodiscard]] constexpr bool SettingChangeReAdds(std::uintptr_t wParam) { return wParam == kSettingWorkArea; }

// What a burst of shell changes owes the icon, done once when the burst's timer fires: a re-add
// ("TaskbarCreated", a changed work area) and a reload at the taskbar's scale ("TaskbarCreated",
// WM_DISPLAYCHANGE, WM_DPICHANGED).
struct ShellChangeDebt {
  bool reAdd = false;
  bool rescale = false;
  bool operator==(const ShellChangeDebt&) const = default;
};

class ShellChangeBurst {
 public:
  // Notes a change; true when it is the first of a burst, so the burst's timer is to be started.
  bool Note(ShellChangeDebt change) {
    if (!change.reAdd && !change.rescale) return false;
    m_debt.reAdd = m_debt.reAdd || change.reAdd;
    m_debt.rescale = m_debt.rescale || change.rescale;
    return !std::exchange(m_bPending, true);
  }
  // The timer fired: what is owed, once; the next change starts a new burst.
  ShellChangeDebt Take() {
    m_bPending = false;
    return std::exchange(m_debt, {});
  }
  [[nodiscard]] bool Pending() const { return m_bPending; }

 private:
  ShellChangeDebt m_debt;
  bool m_bPending = false;
};

enum class ModeItemText { Special, Standard };
// The texts of the menu's items by position: menu 131 holds the special then the standard item, the
// other menu only the standard one.
std::span<const ModeItemText> MenuItemTexts(unsigned menuId);

enum class TrayImage;  // tray/ports.h
// The mode an icon image shows, which the tooltip names too, so that picture and words never
// disagree; the program's own image shows none.
std::optional<ModeItemText> ModeShownBy(TrayImage image);

}  // namespace tessel
