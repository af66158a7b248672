// The notification-area icon's bookkeeping: shown, lost or removed; the popup's default item; and what a
// mouse or keyboard notification on the icon asks for. The Win32 tray window (tray/win/system_tray)
// makes the calls.
// A lost icon is tried again on the tray window's retry timer until the shell takes it (without the
// icon the user has no way left to switch modes), or until the tray's end.
#pragma once

#include <cstdint>
#include <optional>

namespace tessel {

// What the tray window does with its retry timer after a change of the icon's state: the timer runs
// exactly while the icon is lost and the tray has not ended, and is started once however often the
// icon is refused meanwhile.
enum class RetryTimer { Leave, Start, Stop };

class TrayIconState {
 public:
  // After the NIM_ADD of AddTrayIcon: shown, or not added.
  void Added(bool accepted) { m_bIconHidden = m_bIconRemoved = !accepted; }
  // A re-add (taskbar recreated, work area changed, retry timer) is tried while the icon is shown or
  // lost: not before it was first added, nor after it was removed, nor after the tray's end asked for
  // its removal, whatever the shell answered (the program may live on after a session's end, with
  // the capture library closed).
  [[nodiscard]] bool ShouldReAdd() const { return !m_bIconRemoved && !m_bEnded; }
  // A refused re-add leaves the icon lost until a later try takes.
  void ReAdded(bool accepted) { m_bIconHidden = !accepted; }
  // The re-add itself. A work-area change leaves the icon in place, where the shell refuses an add;
  // so the icon is first modified with its add flags and added only when the shell no longer has it
  // (a restarted taskbar). Either answer keeps it shown; only a refusal of both loses it.
  // Returns what the retry timer must do.
  template <typename Modify, typename Add>
  RetryTimer ReAdd(Modify modify, Add add) {
    if (!ShouldReAdd()) return RetryTimer::Leave;
    ReAdded(modify() || add());
    return FollowRetryTimer();
  }
  // The shell is asked to delete the icon only from "shown" and "lost", with a usable notification area.
  [[nodiscard]] bool ShouldAskShellToRemove(bool enabled) const { return enabled && !m_bIconRemoved; }
  // The shell's answer to the tray's end's delete. A refusal leaves the flags as they were, but nothing
  // is retried after the end either way. Returns what the retry timer must do.
  RetryTimer RemoveAnswered(bool accepted) {
    m_bEnded = true;
    if (accepted) m_bIconHidden = m_bIconRemoved = true;
    return FollowRetryTimer();
  }
  // The tray's end (RemoveTrayIcon): asks the shell to delete the icon when it should, and stops the
  // retries whether it asked or not. Returns what the retry timer must do.
  template <typename Delete>
  RetryTimer Remove(bool enabled, Delete deleteIcon) {
    if (ShouldAskShellToRemove(enabled)) return RemoveAnswered(deleteIcon());
    m_bEnded = true;
    return FollowRetryTimer();
  }
  [[nodiscard]] bool Hidden() const { return m_bIconHidden; }
  [[nodiscard]] bool Removed() const { return m_bIconRemoved; }
  // Added once, not removed, and refused at its last re-add.
  [[nodiscard]] bool Lost() const { return m_bIconHidden && !m_bIconRemoved; }

  // Stores the default item's position; true when it changed, so the popup follows at once.
  bool MarkDefaultItem(int position);
  [[nodiscard]] int DefaultItem() const { return m_nDefaultItem; }
  [[nodiscard]] bool DefaultByPosition() const { return m_bDefaultByPosition; }
  // The mode item an enforced mode leaves alone to be chosen; none: both can be.
  void LockModeItem(std::optional<int> position) { m_lockedItem = position; }
  [[nodiscard]] std::optional<int> LockedItem() const { return m_lockedItem; }

 private:
  RetryTimer FollowRetryTimer();

  bool m_bIconHidden = true;
  bool m_bIconRemoved = true;
  int m_nDefaultItem = 0;
  bool m_bDefaultByPosition = true;
  std::optional<int> m_lockedItem;
  bool m_bRetrying = false;  // the retry timer runs
  bool m_bEnded = false;     // the tray's end asked for the icon's removal
};

inline constexpr unsigned kMouseLeftButtonUp = 0x0202;   // WM_LBUTTONUP
inline constexpr unsigned kMouseRightButtonUp = 0x0205;  // WM_RBUTTONUP
inline constexpr unsigned kNotifySelect = 0x0400;        // NIN_SELECT (WM_USER + 0)
inline constexpr unsigned kNotifyKeySelect = 0x0401;     // NIN_KEYSELECT (NIN_SELECT | 1)
inline constexpr unsigned kContextMenu = 0x007B;         // WM_CONTEXTMENU
// The callback's form the icon asks the shell for (NOTIFYICON_VERSION_4).
inline constexpr unsigned kNotifyIconVersion = 4;

// One notification of the icon's callback message, read from its two parameters. The shell sends
// one of two forms: with version 4, the event in the low word of lParam, the icon's identifier in its
// high word and the anchor point (x, y) in wParam; with version 0 (older shells, and our own tools),
// the identifier in wParam and the mouse event in lParam. An identifier is never 0 and a mouse event
// fits in a word, so a high word of lParam equal to the identifier marks the version-4 form.
struct IconNotify {
  bool version4 = false;
  std::uintptr_t id = 0;  // the icon it is for
  unsigned event = 0;     // a mouse message, NIN_SELECT, NIN_KEYSELECT or WM_CONTEXTMENU
  int anchorX = 0;        // version 4: where the menu of a keyboard request belongs
  int anchorY = 0;
};
IconNotify ReadIconNotify(unsigned iconId, std::uintptr_t wParam, std::uintptr_t lParam);

enum class IconNotifyAction {
  AnswerZero,  // not our icon, or no main window to own the menu
  AnswerOne,   // our icon, an event without an action (move, press, double click)
  ShowMenu,
};
// Version 0 alone: a button's release opens the menu.
IconNotifyAction ClassifyIconNotify(unsigned iconId, unsigned notifiedId, bool hasMainWindow, unsigned mouseEvent);

enum class MenuPlace { Cursor, Anchor };
struct IconNotifyDecision {
  IconNotifyAction action = IconNotifyAction::AnswerOne;
  MenuPlace place = MenuPlace::Cursor;
  int x = 0;  // the anchor, for MenuPlace::Anchor
  int y = 0;
  bool operator==(const IconNotifyDecision&) const = default;
};

// Which notification opens the menu, and where:
//   version 0, WM_LBUTTONUP or WM_RBUTTONUP          menu at the cursor (as before)
//   version 4, WM_LBUTTONUP or WM_RBUTTONUP          nothing: the shell reports the same click again,
//                                                    as NIN_SELECT or WM_CONTEXTMENU, which opens it
//   version 4, NIN_SELECT right after WM_LBUTTONUP,
//              WM_CONTEXTMENU right after WM_RBUTTONUP   menu at the cursor: the mouse's click
//   version 4, NIN_KEYSELECT (Enter, Space), or NIN_SELECT/WM_CONTEXTMENU
//              after anything else (Shift+F10, the menu key)   menu at the anchor
//   any other event                                  nothing, answered 1
//   while a menu is open                             nothing: the request came during the menu's own
//                                                    loop (a second report of one key or click)
//   another icon's identifier, or no main window     nothing, answered 0
// Everything else (the double click, the hover and the balloon's notifications) is left to Windows.
class IconMenuRules {
 public:
  IconNotifyDecision OnNotify(unsigned iconId, bool hasMainWindow, std::uintptr_t wParam, std::uintptr_t lParam);
  // The menu closed, with a choice or without. True when the keyboard focus must go back to the
  // notification area (NIM_SETFOCUS): after a menu opened from the keyboard, chosen from or left with
  // Esc, so that the hidden main window the menu needed in the foreground does not keep the focus and
  // the user's next keys go where they came from. Not after a menu opened by the mouse: one closed
  // without a choice was most often closed by a click on another window, which keeps its focus.
  bool MenuClosed();
  [[nodiscard]] bool MenuOpen() const { return m_bMenuOpen; }

 private:
  bool m_bMenuOpen = false;
  bool m_bOpenedByKeyboard = false;  // the open menu was asked for at the icon's anchor
  unsigned m_lastVersion4Event = 0;  // the follow-up of a button's release is the mouse's
};

// The menu's forced white background, left out while High Contrast is on: the scheme's own menu colours
// then apply, and its (often white) text stays readable.
inline bool ForcesWhiteMenuBackground(bool highContrastOn) { return !highContrastOn; }

// With menu 131 the other of the two mode items loses its check mark; menu 132 has only one item.
std::optional<int> ItemToUncheck(unsigned iconId, int defaultItem);
// With menu 131 and a mode item locked by policy, the other item is unavailable (greyed).
std::optional<int> ItemToGray(unsigned iconId, std::optional<int> lockedItem);

}  // namespace tessel
