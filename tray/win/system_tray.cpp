#include "tray/win/system_tray.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "tray/icon_sizes.h"
#include "tray/ports.h"
#include "tray/tray_messages.h"
#include "tray/tray_reactions.h"
#include "tray/tray_texts.h"
#include "tray/win/tessel_messages.h"

namespace tessel {
namespace {

static_assert(kMessagePowerBroadcast == WM_POWERBROADCAST && kPowerResumeAutomatic == PBT_APMRESUMEAUTOMATIC);
static_assert(kMessageSettingChange == WM_SETTINGCHANGE && kSettingWorkArea == SPI_SETWORKAREA);
static_assert(kMessageTimer == WM_TIMER);

static_assert(kMouseLeftButtonUp == WM_LBUTTONUP && kMouseRightButtonUp == WM_RBUTTONUP);
static_assert(kNotifySelect == NIN_SELECT && kNotifyKeySelect == NIN_KEYSELECT && kContextMenu == WM_CONTEXTMENU);
static_assert(kNotifyIconVersion == NOTIFYICON_VERSION_4);
static_assert(kTooltipChars + 1 == std::size(NOTIFYICONDATAW{}.szTip));

// NIF_SHOWTIP: with version 4 the shell shows the standard tooltip only when asked to, at each call
// that names the icon (a modify without it may stop the tooltip), so every add and modify carries it.
constexpr UINT kAddFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
// A mode's balloon is news only now: one the shell cannot show at once (another is up, the user is
// away) is dropped rather than queued, so quick toggles bring no stale balloons later; and none in
// a new user's first hour ("quiet time").
constexpr UINT kBalloonFlags = NIF_INFO | NIF_REALTIME | NIF_SHOWTIP;
constexpr DWORD kBalloonInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
constexpr UINT kBalloonTimeoutMs = 2000;

template <std::size_t N>
void CopyCut(wchar_t (&field)[N], const std::wstring& text) {
  const std::size_t count = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), count, field);
  field[count] = L'\0';
}

bool HighContrastOn() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) != FALSE &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

}  // namespace

bool ShellNotifyIcon(DWORD message, const NOTIFYICONDATAW& data) {
  // The shell only reads the record; its declaration predates const.
  return ::Shell_NotifyIconW(message, const_cast<NOTIFYICONDATAW*>(&data)) != FALSE;
}

CSystemTray::CSystemTray(UINT taskbarCreated, NotifyIconCall notify)
    : m_uTaskbarCreated(taskbarCreated), m_notify(std::move(notify)) {
  m_iconData.cbSize = sizeof(m_iconData);
}

CSystemTray::~CSystemTray() {
  RemoveTrayIcon();
  Destroy();
}

bool CSystemTray::AddTrayIcon(HICON icon, UINT id) {
  // A retry reuses the window, menu and brush of a failed attempt.
  Create(kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, 0, nullptr);
  m_iconData.cbSize = sizeof(m_iconData);
  m_iconData.hWnd = hwnd();
  m_iconData.uID = id;
  m_iconData.hIcon = icon;
  m_iconData.uFlags = kAddFlags;
  m_iconData.uCallbackMessage = WM_TRAY_NOTIFY;

  if (!m_menu) m_menu.reset(::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id)));
  if (!m_menu) return false;
  LoadTrayTexts();
  SetTip();
  m_uAddFlags = m_iconData.uFlags;

  // At logon the shell's add can time out while the shell still adds the icon; every later add of the
  // same window and identifier is then refused. The icon is taken over with a modify, as the re-add does.
  const bool added = Notify(NIM_ADD) || Notify(NIM_MODIFY);
  m_state.Added(added);
  if (added) AskForVersion4();

  if (!m_hMenuBrush) m_hMenuBrush.reset(::CreateSolidBrush(RGB(255, 255, 255)));
  m_menuInfo.cbSize = sizeof(m_menuInfo);
  m_menuInfo.fMask = MIM_BACKGROUND;
  m_menuInfo.hbrBack = m_hMenuBrush.get();
  return added;
}

bool CSystemTray::RemoveTrayIcon() {
  const bool enabled = m_bEnabled != FALSE;
  Follow(m_state.Remove(enabled, [this] {
    m_iconData.uFlags = 0;
    return Notify(NIM_DELETE);
  }));
  // Gone, never there, or no notification area to ask; false only when the shell refused.
  return !m_state.ShouldAskShellToRemove(enabled);
}

void CSystemTray::ChangeIcon(HICON icon) {
  if (!m_bEnabled) return;
  m_iconData.uFlags = NIF_ICON | NIF_SHOWTIP;
  m_iconData.hIcon = icon;
  m_iconData.hBalloonIcon = icon;
  Notify(NIM_MODIFY);
}

void CSystemTray::ShowMode(ModeItemText mode) {
  m_mode = mode;
  SetTip();  // kept for a later re-add even when the notification area is not usable now
  if (!m_bEnabled) return;
  m_iconData.uFlags = NIF_TIP | NIF_SHOWTIP;
  Notify(NIM_MODIFY);
}

void CSystemTray::SetTip() { CopyCut(m_iconData.szTip, TooltipText(m_texts, m_mode)); }

void CSystemTray::AskForVersion4() {
  // uVersion shares its field with the balloon's uTimeout, so it is set anew each time.
  m_iconData.uVersion = NOTIFYICON_VERSION_4;
  Notify(NIM_SETVERSION);  // an older shell refuses it and goes on sending the version-0 form
}

void CSystemTray::ShowInfoBalloon(const std::wstring& text) {
  m_iconData.uFlags = kBalloonFlags;
  m_iconData.dwInfoFlags = kBalloonInfoFlags;
  CopyCut(m_iconData.szInfo, text);
  CopyCut(m_iconData.szInfoTitle, m_texts.title);
  m_iconData.uTimeout = kBalloonTimeoutMs;
  Notify(NIM_MODIFY);
}

void CSystemTray::LockModeItem(std::optional<int> position) { m_state.LockModeItem(position); }

void CSystemTray::MarkDefaultItem(int position) {
  if (!m_state.MarkDefaultItem(position)) return;
  if (HMENU popup = m_menu ? ::GetSubMenu(m_menu.get(), 0) : nullptr) {
    ::SetMenuDefaultItem(popup, static_cast<UINT>(position), TRUE);
  }
}

void CSystemTray::LoadTrayTexts() {
  const std::wstring file = m_pOwner != nullptr ? m_pOwner->ConfigFile() : std::wstring();
  const auto read = [&file](std::wstring_view section, std::wstring_view key, std::wstring_view fallback) {
    std::array<wchar_t, 260> value{};
    ::GetPrivateProfileStringW(std::wstring(section).c_str(), std::wstring(key).c_str(), std::wstring(fallback).c_str(),
                               value.data(), static_cast<DWORD>(value.size()), file.c_str());
    return std::wstring(value.data());
  };
  m_texts = ReadTrayTexts(::GetSystemDefaultLangID(), read);

  HMENU popup = m_menu ? ::GetSubMenu(m_menu.get(), 0) : nullptr;
  if (popup == nullptr) return;
  const auto rename = [popup](int position, const std::wstring& text) {
    const UINT command = ::GetMenuItemID(popup, position);
    ::ModifyMenuW(popup, static_cast<UINT>(position), MF_BYPOSITION | MF_STRING, command, text.c_str());
  };
  int position = 0;
  for (const ModeItemText item : MenuItemTexts(m_iconData.uID)) {
    rename(position++, ModeText(m_texts, item));
  }
}

void CSystemTray::ReAdd() {
  // Same identifier, current image and tooltip, the flags of the first add.
  const auto send = [this](DWORD message) {
    m_iconData.uFlags = m_uAddFlags;
    return Notify(message);
  };
  bool taken = false;
  Follow(m_state.ReAdd([&] { return taken = send(NIM_MODIFY); }, [&] { return taken = send(NIM_ADD); }));
  if (taken) AskForVersion4();
}

void CSystemTray::Follow(RetryTimer timer) {
  if (timer == RetryTimer::Start) ::SetTimer(hwnd(), kTrayRetryTimer, kTrayRetryMs, nullptr);
  if (timer == RetryTimer::Stop) ::KillTimer(hwnd(), kTrayRetryTimer);
}

LRESULT CSystemTray::OnIconNotify(WPARAM wParam, LPARAM lParam) {
  const HWND owner = m_pOwner != nullptr ? m_pOwner->MainWindow() : nullptr;
  const IconNotifyDecision decision =
      m_menuRules.OnNotify(m_iconData.uID, owner != nullptr, wParam, static_cast<std::uintptr_t>(lParam));
  switch (decision.action) {
    case IconNotifyAction::AnswerZero:
      return 0;
    case IconNotifyAction::AnswerOne:
      return 1;
    case IconNotifyAction::ShowMenu:
      break;
  }
  HMENU popup = m_menu ? ::GetSubMenu(m_menu.get(), 0) : nullptr;
  if (popup == nullptr) {
    m_menuRules.MenuClosed();
    return 0;
  }
  const auto item = static_cast<UINT>(m_state.DefaultItem());
  ::SetMenuDefaultItem(popup, item, m_state.DefaultByPosition() ? TRUE : FALSE);
  ::CheckMenuItem(popup, item, MF_BYPOSITION | MF_CHECKED);
  if (const auto other = ItemToUncheck(m_iconData.uID, m_state.DefaultItem())) {
    ::CheckMenuItem(popup, static_cast<UINT>(*other), MF_BYPOSITION | MF_UNCHECKED);
    const auto grey = ItemToGray(m_iconData.uID, m_state.LockedItem());
    for (const UINT position : {0U, 1U}) {
      const bool greyed = grey && static_cast<UINT>(*grey) == position;
      ::EnableMenuItem(popup, position, MF_BYPOSITION | (greyed ? MF_GRAYED : MF_ENABLED));
    }
  }
  // Set at each opening: High Contrast can be switched on and off while the program runs, and the
  // popup keeps the background it was last given (none: the scheme's).
  MENUINFO background = m_menuInfo;
  if (!ForcesWhiteMenuBackground(HighContrastOn())) background.hbrBack = nullptr;
  ::SetMenuInfo(popup, &background);
  PrepareMenu(popup);
  TrackMenu(popup, owner, decision);
  return 1;
}

void CSystemTray::TrackMenu(HMENU popup, HWND owner, const IconNotifyDecision& decision) {
  POINT at{decision.x, decision.y};
  if (decision.place == MenuPlace::Cursor) ::GetCursorPos(&at);
  ::SetForegroundWindow(owner);
  // The command comes back here rather than as the menu's own WM_COMMAND, so that a menu closed
  // without a choice is known; the owner gets the same posted WM_COMMAND as before.
  const auto chosen = static_cast<UINT>(::TrackPopupMenu(popup, TPM_RETURNCMD, at.x, at.y, 0, owner, nullptr));
  // The harmless message TrackPopupMenu's documentation asks for: it makes the task switch to the owner
  // happen, without which the menu opened the next time may vanish at once.
  ::PostMessageW(owner, WM_NULL, 0, 0);
  if (chosen != 0) ::PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  if (m_menuRules.MenuClosed()) {
    m_iconData.uFlags = 0;
    Notify(NIM_SETFOCUS);
  }
}

void CSystemTray::NoteShellChange(ShellChangeDebt change) {
  if (m_shellChanges.Note(change)) ::SetTimer(hwnd(), kTrayShellChangeTimer, kTrayShellChangeMs, nullptr);
}

void CSystemTray::PayShellChanges() {
  ::KillTimer(hwnd(), kTrayShellChangeTimer);
  const ShellChangeDebt debt = m_shellChanges.Take();
  // The icon at the taskbar's present scale, before a shell restart adds it again.
  if (debt.rescale && m_rescaleIcon) {
    if (const HICON scaled = m_rescaleIcon(m_iconData.hIcon); scaled != m_iconData.hIcon) ChangeIcon(scaled);
  }
  if (debt.reAdd) ReAdd();
}

LRESULT CSystemTray::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const bool rescale = m_rescaleIcon && RechecksIconScale(message, m_uTaskbarCreated);
  const TrayReaction reaction =
      ReactToTrayMessage(message, wParam, m_pOwner != nullptr, {m_iconData.uCallbackMessage, m_uTaskbarCreated});
  if (reaction.applySavedMode) m_pOwner->ApplySavedMode();
  switch (reaction.route) {
    case TrayRoute::IconNotify:
      return OnIconNotify(wParam, lParam);
    case TrayRoute::ReAdd:
      NoteShellChange({true, rescale});
      return 0;
    case TrayRoute::RetryReAdd:
      ReAdd();
      return 0;
    case TrayRoute::ShellChangeDue:
      PayShellChanges();
      return 0;
    case TrayRoute::EndRequest:
      return m_pOwner->OnEndRequest(message, wParam, lParam);
    case TrayRoute::DefaultThenReAdd: {
      const LRESULT result = Window::WindowProc(message, wParam, lParam);
      NoteShellChange({SettingChangeReAdds(wParam), rescale});
      return result;
    }
    case TrayRoute::Default:
      break;
  }
  NoteShellChange({false, rescale});
  return Window::WindowProc(message, wParam, lParam);
}

}  // namespace tessel
