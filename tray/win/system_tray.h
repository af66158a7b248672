// The notification-area icon: a hidden window for its notifications, the icon record and its menu.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <functional>
#include <optional>
#include <string>

#include "tray/tray_icon_state.h"
#include "tray/tray_reactions.h"
#include "tray/tray_texts.h"
#include "tray/win/end_route.h"
#include "winui/unique_handle.h"
#include "winui/window.h"

namespace tessel {

// What the tray needs of the main dialog; the tray's window hands it its close and end-of-session
// requests too.
class TrayOwner : public EndRoute {
 public:
  virtual ~TrayOwner() = default;
  virtual HWND MainWindow() const = 0;
  virtual const std::wstring& ConfigFile() const = 0;
  virtual void ApplySavedMode() = 0;
};

// The shell's notification-area call; tests wrap the real one to see what the shell is told.
using NotifyIconCall = std::function<bool(DWORD message, const NOTIFYICONDATAW& data)>;
bool ShellNotifyIcon(DWORD message, const NOTIFYICONDATAW& data);

class CSystemTray : public winui::Window {
 public:
  // `taskbarCreated`: the registered "TaskbarCreated" message, which the shell sends when it restarts.
  explicit CSystemTray(UINT taskbarCreated, NotifyIconCall notify = ShellNotifyIcon);
  ~CSystemTray() override;

  bool AddTrayIcon(HICON icon, UINT id);
  bool RemoveTrayIcon();
  void ChangeIcon(HICON icon);
  // Names the mode in the tooltip after the title.
  void ShowMode(ModeItemText mode);
  void ShowInfoBalloon(const std::wstring& text);
  void MarkDefaultItem(int position);
  // The mode item an enforced mode leaves to be chosen; the other is greyed when the menu opens.
  void LockModeItem(std::optional<int> position);

  // The main dialog, which the tray asks for its window, the configuration file and ApplySavedMode.
  void SetOwner(TrayOwner* owner) { m_pOwner = owner; }
  // Whether the system has a notification area to change and remove the icon in.
  void SetEnabled(bool enabled) { m_bEnabled = enabled ? TRUE : FALSE; }
  // Answers the handle to show instead of `shown` at the taskbar's present scale (DialogIcons::Rescale);
  // asked after every message that may change that scale (RechecksIconScale in tray/icon_sizes.h).
  using IconRescale = std::function<HICON(HICON shown)>;
  void SetIconRescale(IconRescale rescale) { m_rescaleIcon = std::move(rescale); }
  // The title and mode names read by the last AddTrayIcon.
  [[nodiscard]] const TrayTexts& Texts() const { return m_texts; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The callback message in either of the shell's forms (IconMenuRules in tray/tray_icon_state.h).
  virtual LRESULT OnIconNotify(WPARAM wParam, LPARAM lParam);
  virtual void PrepareMenu(HMENU /*popup*/) {}

 private:
  void LoadTrayTexts();
  void ReAdd();
  // A shell change of a burst: the burst's timer starts with its first (ShellChangeBurst).
  void NoteShellChange(ShellChangeDebt change);
  // The burst's timer: one reload at the taskbar's scale, then one re-add.
  void PayShellChanges();
  void Follow(RetryTimer timer);
  // After every add and re-add that the shell took: the version-4 callback form, for keyboard access.
  void AskForVersion4();
  // The tooltip for the texts read and the mode shown.
  void SetTip();
  // Shows the popup where the decision says, hands a chosen command to the owner, and gives the
  // keyboard focus back to the notification area after a menu the keyboard opened.
  void TrackMenu(HMENU popup, HWND owner, const IconNotifyDecision& decision);
  bool Notify(DWORD message) { return m_notify(message, m_iconData); }

  UINT m_uTaskbarCreated;
  TrayOwner* m_pOwner = nullptr;
  BOOL m_bEnabled = FALSE;
  TrayTexts m_texts;
  NotifyIconCall m_notify;
  winui::unique_menu m_menu;
  winui::unique_brush m_hMenuBrush;
  MENUINFO m_menuInfo{};
  NOTIFYICONDATAW m_iconData{};
  TrayIconState m_state;  // shown/lost/removed and the default item
  IconMenuRules m_menuRules;
  std::optional<ModeItemText> m_mode;  // the mode the tooltip names; none before the first is shown
  UINT m_uAddFlags = 0;
  IconRescale m_rescaleIcon;
  ShellChangeBurst m_shellChanges;
};

}  // namespace tessel
