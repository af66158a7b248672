/*
 * Drives the tray icon from a test and records what it does. A test sends or posts a notification
 * to the tray's window; if a menu opens, its modal loop holds up the caller, so FakeOwner has to
 * act from inside that loop. It copies the items when the popup is initialised, then uses timers
 * to find the popup window and end it, which lets the notifying call return. Tests then read the
 * owner's lists and the recorded shell calls. Both pile up within a test until they are cleared or
 * taken.
 */
#include "tests/win/tray_fixture.h"

#include <fstream>
#include <ostream>

#include "resources/resource_ids.h"
#include "tray/tray_messages.h"
#include "tray/tray_texts.h"
#include "tray/win/dialog_icons.h"
#include "tray/win/tessel_messages.h"

namespace tessel::testing {
namespace {

constexpr UINT_PTR kLookAtPopup = 1;
constexpr UINT_PTR kGiveUpOnPopup = 2;

std::vector<MenuItemSeen> ItemsOf(HMENU popup) {
  std::vector<MenuItemSeen> items;
  const int count = ::GetMenuItemCount(popup);
  for (int position = 0; position < count; ++position) {
    // Holds 127 characters and the terminator; longer item text is cut.
    wchar_t text[128] = {};
    ::GetMenuStringW(popup, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
    const UINT state = ::GetMenuState(popup, static_cast<UINT>(position), MF_BYPOSITION);
    items.push_back({::GetMenuItemID(popup, position), text, (state & MF_CHECKED) != 0, (state & MF_DEFAULT) != 0,
                     (state & MF_GRAYED) != 0});
  }
  return items;
}

HWND OpenPopupWindow() {
  // #32768 is the system's window class for menus. Each search resumes after the last window
  // found, so menus of other processes and hidden ones are skipped.
  for (HWND popup = ::FindWindowExW(nullptr, nullptr, L"#32768", nullptr); popup != nullptr;
       popup = ::FindWindowExW(nullptr, popup, L"#32768", nullptr)) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(popup, &process);
    if (process == ::GetCurrentProcessId() && ::IsWindowVisible(popup) != FALSE) return popup;
  }
  return nullptr;
}

}  // namespace

void PrintTo(const MenuItemSeen& item, std::ostream* out) {
  *out << "{" << item.command << ", \"" << std::string(item.text.begin(), item.text.end()) << "\""
       << (item.checked ? ", checked" : "") << (item.isDefault ? ", default" : "") << (item.greyed ? ", greyed" : "")
       << "}";
}

FakeOwner::FakeOwner() { Create(L"TrayTestOwner", L"", WS_POPUP, 0, 0, 0, 0, 0, nullptr); }

LRESULT FakeOwner::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITMENUPOPUP:
      // The items are read here, before the popup is drawn. The menu's own loop dispatches the two
      // timers: one looks for the window every 50 ms, the other ends the menu after 5 seconds so
      // that a test cannot hang.
      popups.push_back(ItemsOf(reinterpret_cast<HMENU>(wParam)));
      ::SetTimer(hwnd(), kLookAtPopup, 50, nullptr);
      ::SetTimer(hwnd(), kGiveUpOnPopup, 5000, nullptr);
      break;
    case WM_TIMER:
      if (wParam == kLookAtPopup) {
        const HWND popup = OpenPopupWindow();
        if (popup == nullptr) return 0;  // not drawn yet: look again at the next tick
        ::KillTimer(hwnd(), kLookAtPopup);
        RECT rect{};
        ::GetWindowRect(popup, &rect);
        popupAt = POINT{rect.left, rect.top};
        if (whileOpen) whileOpen();
        if (choosePosition) {
          // A fresh menu has no item selected, so position 0 needs one Down and position 1 needs
          // two, then Return. The keys are posted so that the menu's loop takes them after this
          // handler returns.
          for (int i = 0; i <= *choosePosition; ++i) ::PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
          ::PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
        } else if (closeWithEscape) {
          ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
        } else {
          ::EndMenu();
        }
        return 0;
      }
      if (wParam == kGiveUpOnPopup) {
        ::KillTimer(hwnd(), kGiveUpOnPopup);
        ::EndMenu();
        return 0;
      }
      break;
    // Stops both timers however the menu ended; a leftover one could close the next menu early.
    case WM_UNINITMENUPOPUP:
      ::KillTimer(hwnd(), kLookAtPopup);
      ::KillTimer(hwnd(), kGiveUpOnPopup);
      break;
    case WM_COMMAND:
      commands.push_back(LOWORD(wParam));
      return 0;
    case WM_NULL:
      ++harmless;
      return 0;
    default:
      break;
  }
  return Window::WindowProc(message, wParam, lParam);
}

std::wstring WriteTrayConfig(const std::vector<std::pair<std::wstring, std::wstring>>& keys) {
  ::CreateDirectoryW(kTestFolder, nullptr);
  const std::wstring path = std::wstring(kTestFolder) + L"FnKeyConfig.ini";
  std::wstring text = L"[" + std::wstring(LanguageSection(::GetSystemDefaultLangID())) + L"]\r\n";
  for (const auto& [key, value] : keys) text += key + L"=" + value + L"\r\n";
  // Binary mode keeps each \r\n as written; text mode would turn it into \r\r\n.
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << std::string(text.begin(), text.end());  // plain ASCII texts: the system's code page reads them
  return path;
}

namespace {
constexpr UINT kKeeperId = 7;
}

void TrayTest::SetUpTestSuite() {
  s_keeper = new FakeOwner;
  NOTIFYICONDATAW keeper{};
  keeper.cbSize = sizeof(keeper);
  keeper.hWnd = s_keeper->hwnd();
  keeper.uID = kKeeperId;
  // Without NIF_MESSAGE the shell reports no mouse events for this icon.
  keeper.uFlags = NIF_ICON;
  keeper.hIcon = static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TESSEL_PROGRAM), IMAGE_ICON, 16, 16, LR_SHARED));
  ShellNotifyIcon(NIM_ADD, keeper);
}

void TrayTest::TearDownTestSuite() {
  ShellForgetsIcon(s_keeper->hwnd(), kKeeperId);
  delete std::exchange(s_keeper, nullptr);
}

void TrayTest::SetUp() {
  ASSERT_NE(owner.hwnd(), nullptr);
  ::DeleteFileW((std::wstring(kTestFolder) + L"FnKeyConfig.ini").c_str());
  // The old file is gone but the path is set, so a test that writes no file gets the default
  // texts.
  owner.configFile = std::wstring(kTestFolder) + L"FnKeyConfig.ini";
  // release() leaves both icons to the fixture, and TearDown destroys them once the tray is gone.
  specialIcon = LoadTrayImage(::GetModuleHandleW(nullptr), IDI_TESSEL_SPECIAL, 16).release();
  standardIcon = LoadTrayImage(::GetModuleHandleW(nullptr), IDI_TESSEL_STANDARD, 16).release();
  ASSERT_NE(specialIcon, nullptr);
  ASSERT_NE(standardIcon, nullptr);
  // The recorder's callback points at `shell`, which must outlive the tray; the member order
  // ensures it.
  tray.emplace(taskbarCreated, shell.Call());
  tray->SetOwner(&owner);
  tray->SetEnabled(true);
}

void TrayTest::TearDown() {
  tray.reset();  // removes the icon from the shell
  ::DestroyIcon(specialIcon);
  ::DestroyIcon(standardIcon);
}

bool TrayTest::Add(UINT id) { return tray->AddTrayIcon(specialIcon, id); }

LRESULT TrayTest::Notify(UINT id, UINT mouseEvent) {
  // The tray's window belongs to this thread, so a menu opens and closes inside this call.
  const LRESULT answer = ::SendMessageW(tray->hwnd(), WM_TRAY_NOTIFY, id, mouseEvent);
  PumpMessages();  // a chosen command is posted
  return answer;
}

void TrayTest::Notify4(UINT id, UINT event, POINT anchor) {
  ::PostMessageW(tray->hwnd(), WM_TRAY_NOTIFY, MAKEWPARAM(anchor.x, anchor.y), MAKELPARAM(event, id));
  PumpMessages();
}

void TrayTest::Click4(UINT id, UINT release) {
  POINT cursor{};
  ::GetCursorPos(&cursor);
  const WPARAM at = MAKEWPARAM(cursor.x, cursor.y);
  const UINT followUp = release == WM_LBUTTONUP ? NIN_SELECT : WM_CONTEXTMENU;
  // Both are queued before either is handled, so the first one's menu is open when the second arrives.
  ::PostMessageW(tray->hwnd(), WM_TRAY_NOTIFY, at, MAKELPARAM(release, id));
  ::PostMessageW(tray->hwnd(), WM_TRAY_NOTIFY, at, MAKELPARAM(followUp, id));
  PumpMessages();
}

std::vector<ShellCall> TrayTest::TakeCalls() { return std::exchange(shell.calls, {}); }

void TrayTest::SendShellChange(UINT message, WPARAM wParam, LPARAM lParam) {
  ::SendMessageW(tray->hwnd(), message, wParam, lParam);
  // The extra 150 ms lets the tray's delayed reaction run before the test looks at the calls.
  PumpFor(std::chrono::milliseconds(kTrayShellChangeMs + 150));
}

}  // namespace tessel::testing
