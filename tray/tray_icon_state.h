// The notification-area icon's bookkeeping: shown, lost or removed; the popup's default item; and what a
// mouse notification on the icon asks for. The Win32 tray window (tray/win/system_tray) makes the calls.
#pragma once

#include <optional>

namespace tessel {

class TrayIconState {
 public:
  // After the NIM_ADD of AddTrayIcon: shown, or not added.
  void Added(bool accepted) { m_bIconHidden = m_bIconRemoved = !accepted; }
  // A re-add (taskbar recreated, work area changed) is tried only while the icon is shown.
  [[nodiscard]] bool ShouldReAdd() const { return !m_bIconHidden; }
  // A refused re-add leaves the icon lost until the next chance.
  void ReAdded(bool accepted) { m_bIconHidden = !accepted; }
  // The re-add itself. A work-area change leaves the icon in place, where the shell refuses an add;
  // so the icon is first modified with its add flags and added only when the shell no longer has it
  // (a restarted taskbar). Either answer keeps it shown; only a refusal of both loses it.
  template <typename Modify, typename Add>
  void ReAdd(Modify modify, Add add) {
    if (!ShouldReAdd()) return;
    ReAdded(modify() || add());
  }
  // The shell is asked to delete the icon only from "shown" and "lost", with a usable notification area.
  [[nodiscard]] bool ShouldAskShellToRemove(bool enabled) const { return enabled && !m_bIconRemoved; }
  void RemoveAnswered(bool accepted) {
    if (accepted) m_bIconHidden = m_bIconRemoved = true;
  }
  [[nodiscard]] bool Hidden() const { return m_bIconHidden; }
  [[nodiscard]] bool Removed() const { return m_bIconRemoved; }

  // Stores the default item's position; true when it changed, so the popup follows at once.
  bool MarkDefaultItem(int position);
  [[nodiscard]] int DefaultItem() const { return m_nDefaultItem; }
  [[nodiscard]] bool DefaultByPosition() const { return m_bDefaultByPosition; }

 private:
  bool m_bIconHidden = true;
  bool m_bIconRemoved = true;
  int m_nDefaultItem = 0;
  bool m_bDefaultByPosition = true;
};

inline constexpr unsigned kMouseLeftButtonUp = 0x0202;   // WM_LBUTTONUP
inline constexpr unsigned kMouseRightButtonUp = 0x0205;  // WM_RBUTTONUP

enum class IconNotifyAction {
  AnswerZero,  // not our icon, or no main window to own the menu
  AnswerOne,   // our icon, an event without an action (move, press, double click)
  ShowMenu,
};
IconNotifyAction ClassifyIconNotify(unsigned iconId, unsigned notifiedId, bool hasMainWindow, unsigned mouseEvent);

// With menu 131 the other of the two mode items loses its check mark; menu 132 has only one item.
std::optional<int> ItemToUncheck(unsigned iconId, int defaultItem);

}  // namespace tessel
