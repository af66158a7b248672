// The notification-area icon for real under Wine: its popup menu, texts, tooltip and balloon, and
// how it comes back after shell events.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "resources/resource_ids.h"
#include "sim/common/tray_pixels.h"
#include "tests/win/tray_fixture.h"
#include "tray/icon_sizes.h"
#include "tray/tray_messages.h"
#include "tray/win/dialog_icons.h"
#include "tray/win/tessel_messages.h"
#include "tray/win/tray_adapter.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;
using Items = std::vector<MenuItemSeen>;

const std::vector<std::pair<std::wstring, std::wstring>> kTexts = {
    {L"APTitleStr", L"Keyboard"}, {L"StandardStr", L"Fn keys: standard"}, {L"SpecialStr", L"Fn keys: special"}};

std::wstring Tip(const ShellCall& call) { return call.data.szTip; }

constexpr UINT kShownFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
// Every modify keeps the standard tooltip shown (version 4 shows it only when asked each time).
constexpr UINT kIconFlags = NIF_ICON | NIF_SHOWTIP;

std::vector<DWORD> MessagesOf(const std::vector<ShellCall>& calls) {
  std::vector<DWORD> messages;
  for (const auto& call : calls) messages.push_back(call.message);
  return messages;
}

// The tray as the program's controller drives it: images by mode and texts from FnKeyConfig.ini,
// over the icons of a main dialog that is never created, attached to its owner.
struct ControllerTray {
  ControllerTray(CSystemTray& tray, FakeOwner& owner) : adapter(tray, icons, owner) { adapter.SetOwner(); }
  const winui::Dialog neverCreated{IDD_TESSEL_DIALOG};
  const DialogIcons icons{neverCreated};
  TrayAdapter adapter;
};

// The last call with `message`; the test fails when there is none.
const ShellCall& LastOf(const std::vector<ShellCall>& calls, UINT message) {
  for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
    if (call->message == static_cast<DWORD>(message)) return *call;
  }
  ADD_FAILURE() << "no call with message " << message;
  static const ShellCall kNone{};
  return kNone;
}

TEST_F(TrayTest, ButtonReleaseShowsMenu131AtTheCursorWithTheDefaultItemBoldAndChecked) {
  WriteTrayConfig(kTexts);
  ASSERT_TRUE(Add(131));
  const Items specialDefault = {{32773, L"Fn keys: special", true, true}, {32774, L"Fn keys: standard", false, false}};
  const Items standardDefault = {{32773, L"Fn keys: special", false, false}, {32774, L"Fn keys: standard", true, true}};

  // The version-0 form of older shells and our tools, and the version-4 form, where the shell reports
  // each click twice: its release, then NIN_SELECT or WM_CONTEXTMENU. Either opens one menu.
  for (const bool version4 : {false, true}) {
    for (const UINT release : {WM_RBUTTONUP, WM_LBUTTONUP}) {
      SCOPED_TRACE(::testing::Message() << (version4 ? "version 4, " : "version 0, ") << release);
      ::SetCursorPos(400, 300);
      owner.popupAt.reset();
      if (version4) {
        Click4(131, release);
      } else {
        EXPECT_EQ(Notify(131, release), 1);
      }
      ASSERT_EQ(owner.popups.size(), 1U);
      EXPECT_EQ(owner.popups.back(), specialDefault);
      ASSERT_TRUE(owner.popupAt.has_value());
      EXPECT_EQ(owner.popupAt->x, 400);
      EXPECT_EQ(owner.popupAt->y, 300);
      owner.popups.clear();
    }
  }
  // The default item follows the mode; the other item loses its check mark.
  tray->MarkDefaultItem(1);
  Notify(131, WM_RBUTTONUP);
  tray->MarkDefaultItem(0);
  Notify(131, WM_RBUTTONUP);
  EXPECT_EQ(owner.popups, (std::vector<Items>{standardDefault, specialDefault}));
  EXPECT_TRUE(owner.commands.empty());
}

TEST_F(TrayTest, Menu132ShowsItsSingleItemCheckedWithTheStandardText) {
  WriteTrayConfig(kTexts);
  ASSERT_TRUE(Add(132));
  EXPECT_EQ(Notify(132, WM_RBUTTONUP), 1);
  ASSERT_EQ(owner.popups.size(), 1U);
  EXPECT_EQ(owner.popups[0], (Items{{32772, L"Fn keys: standard", true, true}}));
}

TEST_F(TrayTest, ChosenItemReachesTheMainWindowAsItsCommand) {
  WriteTrayConfig(kTexts);
  ASSERT_TRUE(Add(131));
  owner.choosePosition = 1;
  Notify(131, WM_RBUTTONUP);
  owner.choosePosition = 0;
  Notify(131, WM_LBUTTONUP);
  ASSERT_TRUE(PumpUntil([&] { return owner.commands.size() >= 2; }, 5s));
  EXPECT_EQ(owner.commands, (std::vector<UINT>{32774, 32773}));
}

TEST_F(TrayTest, OtherMouseEventsAndOtherIdentifiersShowNoMenu) {
  ASSERT_TRUE(Add(131));
  for (const UINT event : {WM_RBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MOUSEMOVE}) {
    EXPECT_EQ(Notify(131, event), 1) << event;
  }
  EXPECT_EQ(Notify(132, WM_RBUTTONUP), 0);
  EXPECT_TRUE(owner.popups.empty());
}

TEST_F(TrayTest, WithoutConfigurationFileTheEnglishDefaults) {
  ASSERT_TRUE(Add(131));
  const auto calls = TakeCalls();
  ASSERT_EQ(calls.size(), 2U);  // the add, then the version
  EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(Tip(calls[0]), L"Function Keys mode");
  EXPECT_EQ(tray->Texts().special, L"Special function mode");
  EXPECT_EQ(tray->Texts().standard, L"Standard F1-F12 mode");
  Notify(131, WM_RBUTTONUP);
  ASSERT_EQ(owner.popups.size(), 1U);
  EXPECT_EQ(owner.popups[0],
            (Items{{32773, L"Special function mode", true, true}, {32774, L"Standard F1-F12 mode", false, false}}));
}

TEST_F(TrayTest, TooltipAndBalloonTitleAreCutAt127And63Characters) {
  std::wstring title;
  for (int i = 0; i < 200; ++i) title += static_cast<wchar_t>(L'A' + i % 26);
  const std::wstring text(300, L'x');
  WriteTrayConfig({{L"APTitleStr", title}});
  ASSERT_TRUE(Add(131));
  tray->ShowInfoBalloon(text);
  const auto calls = TakeCalls();
  ASSERT_EQ(calls.size(), 3U);  // add, version, balloon
  EXPECT_EQ(Tip(calls[0]), title.substr(0, 127));
  const auto& balloon = calls[2];
  EXPECT_EQ(balloon.message, static_cast<DWORD>(NIM_MODIFY));
  // Shown now or never (no stale balloon later), and not in a new user's quiet time.
  EXPECT_EQ(balloon.data.uFlags, static_cast<UINT>(NIF_INFO | NIF_REALTIME | NIF_SHOWTIP));
  EXPECT_EQ(balloon.data.dwInfoFlags, static_cast<DWORD>(NIIF_INFO | NIIF_RESPECT_QUIET_TIME));
  EXPECT_EQ(balloon.data.uTimeout, 2000U);
  EXPECT_EQ(std::wstring(balloon.data.szInfoTitle), title.substr(0, 63));
  EXPECT_EQ(std::wstring(balloon.data.szInfo), text.substr(0, 255));
}

// What the main dialog shows for each mode: the mode's image and, after a user's choice, the mode's
// own text under the title.
TEST_F(TrayTest, EachModeShowsItsImageAndItsBalloonText) {
  WriteTrayConfig(kTexts);
  ControllerTray controllerTray(*tray, owner);
  TrayAdapter& adapter = controllerTray.adapter;
  const DialogIcons& icons = controllerTray.icons;
  ASSERT_TRUE(adapter.AddTrayIcon(TrayImage::Main, 131));
  TakeCalls();

  struct Case {
    bool special;
    TrayImage image;
    const wchar_t* text;
  };
  for (const auto& c :
       {Case{true, TrayImage::Special, L"Fn keys: special"}, Case{false, TrayImage::Standard, L"Fn keys: standard"}}) {
    adapter.ChangeIcon(c.image);
    adapter.ShowModeBalloon(c.special);
    const auto calls = TakeCalls();
    ASSERT_EQ(calls.size(), 3U);  // image, tooltip, balloon
    EXPECT_EQ(calls[0].data.uFlags, kIconFlags);
    EXPECT_EQ(calls[0].data.hIcon, icons.For(c.image));
    EXPECT_EQ(calls[1].data.uFlags, static_cast<UINT>(NIF_TIP | NIF_SHOWTIP));
    EXPECT_EQ(Tip(calls[1]), L"Keyboard \u2013 " + std::wstring(c.text));
    EXPECT_EQ(std::wstring(calls[2].data.szInfo), c.text);
    EXPECT_EQ(std::wstring(calls[2].data.szInfoTitle), L"Keyboard");
    EXPECT_TRUE(calls[2].answer) << "the shell did not take the balloon";
  }
  EXPECT_NE(icons.For(TrayImage::Special), icons.For(TrayImage::Standard));
}

// The icon asks for the version-4 callback (keyboard access) after every add and re-add the shell
// took, also after a balloon, whose time-out shares the version's field; not after a refusal.
TEST_F(TrayTest, Version4IsAskedForAfterEveryAddAndReAddTheShellTook) {
  const auto expectVersion4 = [](const ShellCall& call) {
    EXPECT_EQ(call.message, static_cast<DWORD>(NIM_SETVERSION));
    EXPECT_EQ(call.data.uVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));
    EXPECT_EQ(call.data.uID, 131U);
    EXPECT_TRUE(call.answer) << "Wine's shell refused version 4";
  };
  ASSERT_TRUE(Add(131));
  auto calls = TakeCalls();
  ASSERT_EQ(MessagesOf(calls), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
  EXPECT_EQ(calls[0].data.uFlags, kShownFlags);
  expectVersion4(calls[1]);

  tray->ShowInfoBalloon(L"mode");
  SendShellChange(WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  calls = TakeCalls();
  ASSERT_EQ(MessagesOf(calls), (std::vector<DWORD>{NIM_MODIFY, NIM_MODIFY, NIM_SETVERSION}));
  expectVersion4(calls[2]);

  ASSERT_TRUE(ShellForgetsIcon(tray->hwnd(), 131));
  shell.gone = true;
  SendShellChange(taskbarCreated, 0, 0);
  EXPECT_EQ(MessagesOf(TakeCalls()), (std::vector<DWORD>{NIM_MODIFY, NIM_ADD})) << "a version for a refused icon";
  shell.gone = false;
  SendShellChange(taskbarCreated, 0, 0);
  calls = TakeCalls();
  ASSERT_EQ(MessagesOf(calls), (std::vector<DWORD>{NIM_MODIFY, NIM_ADD, NIM_SETVERSION}));
  expectVersion4(calls[2]);
}

// An older shell refuses version 4 and sends the version-0 form, which opens the menu as before.
TEST_F(TrayTest, WithAShellThatRefusesVersion4TheVersion0ClickStillOpensTheMenu) {
  shell.old = true;
  ASSERT_TRUE(Add(131));
  EXPECT_FALSE(LastOf(TakeCalls(), NIM_SETVERSION).answer);
  ::SetCursorPos(420, 310);
  EXPECT_EQ(Notify(131, WM_RBUTTONUP), 1);
  ASSERT_EQ(owner.popups.size(), 1U);
  ASSERT_TRUE(owner.popupAt.has_value());
  EXPECT_EQ(owner.popupAt->x, 420);
  EXPECT_EQ(owner.popupAt->y, 310);
}

// Enter or Space (NIN_KEYSELECT), and Shift+F10 or the menu key (WM_CONTEXTMENU not after a release),
// open the same menu at the icon's anchor, wherever the mouse is: default, check marks and the item a
// Group Policy locks greyed as for a click. Esc closes it without a command, and the focus goes back
// to the notification area.
TEST_F(TrayTest, KeyboardOpensTheMenuAtTheAnchorAndEscClosesIt) {
  WriteTrayConfig(kTexts);
  ASSERT_TRUE(Add(131));
  tray->MarkDefaultItem(1);
  tray->LockModeItem(1);
  owner.closeWithEscape = true;
  const Items expected = {{32773, L"Fn keys: special", false, false, true},
                          {32774, L"Fn keys: standard", true, true, false}};
  for (const UINT event : {static_cast<UINT>(NIN_KEYSELECT), static_cast<UINT>(WM_CONTEXTMENU)}) {
    SCOPED_TRACE(event);
    ::SetCursorPos(60, 70);
    owner.popupAt.reset();
    owner.popups.clear();
    TakeCalls();
    Notify4(131, event, POINT{520, 380});
    ASSERT_EQ(owner.popups.size(), 1U);
    EXPECT_EQ(owner.popups[0], expected);
    ASSERT_TRUE(owner.popupAt.has_value());
    EXPECT_EQ(owner.popupAt->x, 520);
    EXPECT_EQ(owner.popupAt->y, 380);
    PumpFor(100ms);
    EXPECT_TRUE(owner.commands.empty());
    const auto calls = TakeCalls();
    ASSERT_EQ(MessagesOf(calls), std::vector<DWORD>{NIM_SETFOCUS}) << "the focus was not given back";
    EXPECT_EQ(calls[0].data.hWnd, tray->hwnd());
    EXPECT_EQ(calls[0].data.uID, 131U);
  }
}

// A choice made from the keyboard reaches the main window as its command, and the focus goes back to
// the notification area as after Esc: the hidden main window, which the menu needed in the foreground,
// does not keep it.
TEST_F(TrayTest, ItemChosenFromTheKeyboardReachesTheMainWindowAndTheFocusGoesBack) {
  WriteTrayConfig(kTexts);
  ASSERT_TRUE(Add(131));
  TakeCalls();
  owner.choosePosition = 1;
  Notify4(131, NIN_KEYSELECT, POINT{300, 200});
  ASSERT_TRUE(PumpUntil([&] { return !owner.commands.empty(); }, 5s));
  EXPECT_EQ(owner.commands, std::vector<UINT>{32774});
  const auto calls = TakeCalls();
  ASSERT_EQ(MessagesOf(calls), std::vector<DWORD>{NIM_SETFOCUS}) << "the focus was not given back";
  EXPECT_EQ(calls[0].data.uID, 131U);
}

// A menu the mouse opened leaves the focus alone when it closes, chosen from or not: a click on another
// window closes it, and that window keeps the focus. After every menu, with or without a choice, the
// owner gets the harmless message TrackPopupMenu's documentation asks for.
TEST_F(TrayTest, AMenuTheMouseOpenedLeavesTheFocusAloneAndEveryMenuIsFollowedByAHarmlessMessage) {
  ASSERT_TRUE(Add(131));
  TakeCalls();
  for (const std::optional<int> choice : {std::optional<int>{}, std::optional<int>{0}}) {
    SCOPED_TRACE(choice ? "chosen" : "closed without a choice");
    owner.choosePosition = choice;
    owner.harmless = 0;
    const std::size_t commands = owner.commands.size();
    Notify(131, WM_RBUTTONUP);
    PumpFor(200ms);
    EXPECT_EQ(owner.commands.size(), commands + (choice ? 1 : 0));
    EXPECT_TRUE(TakeCalls().empty()) << "a shell call after a menu the mouse opened";
    EXPECT_EQ(owner.harmless, 1);
  }
  owner.choosePosition.reset();
  owner.closeWithEscape = true;
  owner.harmless = 0;
  Notify4(131, NIN_KEYSELECT, POINT{300, 200});
  PumpFor(200ms);
  EXPECT_EQ(owner.harmless, 1) << "after a keyboard menu left with Esc";
}

// The menu's own loop serves the window: a notification that arrives while the menu is open (a second
// report of one key, a click in the other form) opens no second menu, and one after it closed does.
TEST_F(TrayTest, NotificationsWhileTheMenuIsOpenOpenNoSecondMenu) {
  ASSERT_TRUE(Add(131));
  TakeCalls();
  owner.closeWithEscape = true;
  std::vector<LRESULT> answers;
  std::vector<ShellCall> callsWhileOpen;
  owner.whileOpen = [&] {
    answers.push_back(::SendMessageW(tray->hwnd(), WM_TRAY_NOTIFY, MAKEWPARAM(10, 10), MAKELPARAM(NIN_KEYSELECT, 131)));
    answers.push_back(::SendMessageW(tray->hwnd(), WM_TRAY_NOTIFY, 131, WM_RBUTTONUP));
    callsWhileOpen = TakeCalls();
  };
  Notify4(131, NIN_KEYSELECT, POINT{300, 200});
  EXPECT_EQ(owner.popups.size(), 1U);
  EXPECT_EQ(answers, (std::vector<LRESULT>{1, 1}));
  EXPECT_TRUE(callsWhileOpen.empty()) << "a second menu was tried: the focus went back while the first was open";
  EXPECT_EQ(MessagesOf(TakeCalls()), std::vector<DWORD>{NIM_SETFOCUS});  // once, when the menu closed

  owner.whileOpen = nullptr;
  Notify4(131, NIN_KEYSELECT, POINT{300, 200});
  EXPECT_EQ(owner.popups.size(), 2U) << "the menu did not open again after it closed";
}

// The callback notifications that reach the tray's window from another thread or process (the
// shell sends them), in order, while it lives.
class SentNotifications {
 public:
  explicit SentNotifications(HWND window) {
    s_window = window;
    s_seen.clear();
    m_hook = ::SetWindowsHookExW(WH_CALLWNDPROC, Record, nullptr, ::GetCurrentThreadId());
  }
  ~SentNotifications() {
    if (m_hook != nullptr) ::UnhookWindowsHookEx(m_hook);
    s_window = nullptr;
  }
  SentNotifications(const SentNotifications&) = delete;
  SentNotifications& operator=(const SentNotifications&) = delete;
  [[nodiscard]] bool Hooked() const { return m_hook != nullptr; }
  static std::vector<std::pair<WPARAM, LPARAM>> Take() { return std::exchange(s_seen, {}); }

 private:
  static LRESULT CALLBACK Record(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->hwnd == s_window && sent->message == WM_TRAY_NOTIFY) {
      s_seen.emplace_back(sent->wParam, sent->lParam);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline HWND s_window = nullptr;
  static inline std::vector<std::pair<WPARAM, LPARAM>> s_seen;
  HHOOK m_hook = nullptr;
};

// Wine's own notification area, clicked: it reports each button's release in the version-4 form and
// then again as NIN_SELECT or WM_CONTEXTMENU, from the icon's point; one menu opens, at the cursor.
TEST_F(TrayTest, AClickOnWinesNotificationAreaOpensOneMenuAtTheCursor) {
  ASSERT_TRUE(Add(131));
  ASSERT_TRUE(PumpUntil([] { return ShownTrayIcons().size() == 2; }, 5s)) << "icons shown: " << ShownTrayIcons().size();
  const SentNotifications sent(tray->hwnd());
  ASSERT_TRUE(sent.Hooked());
  struct Case {
    UINT press;
    UINT release;
    UINT followUp;
  };
  for (const Case c :
       {Case{WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}, Case{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}}) {
    SCOPED_TRACE(c.release);
    ::SetCursorPos(400, 300);
    owner.popups.clear();
    owner.popupAt.reset();
    SentNotifications::Take();
    // Each icon of the tray: the suite's other icon asked for no notifications.
    for (const auto& icon : ShownTrayIcons()) {
      ::PostMessageW(icon.window, c.press, 0, MAKELPARAM(4, 4));
      ::PostMessageW(icon.window, c.release, 0, MAKELPARAM(4, 4));
    }
    ASSERT_TRUE(PumpUntil([&] { return !owner.popups.empty(); }, 5s)) << "no menu";
    PumpFor(500ms);  // a second menu would open meanwhile
    EXPECT_EQ(owner.popups.size(), 1U);
    ASSERT_TRUE(owner.popupAt.has_value());
    EXPECT_EQ(owner.popupAt->x, 400);
    EXPECT_EQ(owner.popupAt->y, 300);

    const auto seen = SentNotifications::Take();
    std::vector<LPARAM> events;
    for (const auto& [wParam, lParam] : seen) {
      events.push_back(lParam);
      EXPECT_EQ(wParam, seen.front().first) << "the icon's point moved";
    }
    EXPECT_EQ(events,
              (std::vector<LPARAM>{MAKELPARAM(c.press, 131), MAKELPARAM(c.release, 131), MAKELPARAM(c.followUp, 131)}));
  }
}

// The tooltip names the mode the icon shows after the title, after each change and after a re-add;
// the balloon keeps the title alone.
TEST_F(TrayTest, TooltipNamesTheModeAfterEachChange) {
  WriteTrayConfig(kTexts);
  ControllerTray controllerTray(*tray, owner);
  TrayAdapter& adapter = controllerTray.adapter;
  ASSERT_TRUE(adapter.AddTrayIcon(TrayImage::Main, 131));
  EXPECT_EQ(Tip(LastOf(TakeCalls(), NIM_ADD)), L"Keyboard");  // no mode shown yet

  for (const auto& [image, tip] : {std::pair{TrayImage::Standard, L"Keyboard \u2013 Fn keys: standard"},
                                   std::pair{TrayImage::Special, L"Keyboard \u2013 Fn keys: special"}}) {
    adapter.ChangeIcon(image);
    const auto calls = TakeCalls();
    const ShellCall& modify = LastOf(calls, NIM_MODIFY);
    EXPECT_EQ(modify.data.uFlags, static_cast<UINT>(NIF_TIP | NIF_SHOWTIP));
    EXPECT_EQ(Tip(modify), tip);
    EXPECT_TRUE(modify.answer) << "the shell did not take the tooltip";
  }
  adapter.ShowModeBalloon(true);
  EXPECT_EQ(std::wstring(LastOf(TakeCalls(), NIM_MODIFY).data.szInfoTitle), L"Keyboard");

  ASSERT_TRUE(ShellForgetsIcon(tray->hwnd(), 131));
  SendShellChange(taskbarCreated, 0, 0);
  EXPECT_EQ(Tip(LastOf(TakeCalls(), NIM_ADD)), L"Keyboard \u2013 Fn keys: special");
}

TEST_F(TrayTest, TaskbarRestartBringsBackAShownIconButNotARemovedOne) {
  ASSERT_TRUE(Add(131));
  ASSERT_TRUE(ShellForgetsIcon(tray->hwnd(), 131));  // the new shell starts without icons
  TakeCalls();
  SendShellChange(taskbarCreated, 0, 0);
  auto calls = TakeCalls();
  ASSERT_EQ(MessagesOf(calls), (std::vector<DWORD>{NIM_MODIFY, NIM_ADD, NIM_SETVERSION}));
  EXPECT_EQ(calls[1].data.uFlags, kShownFlags);
  EXPECT_TRUE(calls[1].answer);
  EXPECT_TRUE(ShellHasIcon(tray->hwnd(), 131));

  ASSERT_TRUE(tray->RemoveTrayIcon());
  TakeCalls();
  SendShellChange(taskbarCreated, 0, 0);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_FALSE(ShellHasIcon(tray->hwnd(), 131));
}

// A change of the taskbar's scale shows the image the icon shows at the new size: once the burst of a
// DPI or a display change is over, in the re-add itself after a shell restart; other messages change
// nothing.
TEST_F(TrayTest, AChangeOfScaleShowsTheShownImageAtTheNewSize) {
  const winui::Dialog neverCreated(IDD_TESSEL_DIALOG);
  DialogIcons icons(neverCreated, 96);
  unsigned taskbarDpi = 96;
  tray->SetIconRescale([&](HICON shown) { return icons.Rescale(shown, taskbarDpi); });
  ASSERT_TRUE(tray->AddTrayIcon(icons.For(TrayImage::Standard), 131));
  TakeCalls();
  SendShellChange(WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
  EXPECT_TRUE(TakeCalls().empty()) << "the same scale: nothing to show anew";

  RECT suggested{0, 0, 0, 0};
  const auto dpiChanged = [&] {
    SendShellChange(WM_DPICHANGED, MAKEWPARAM(taskbarDpi, taskbarDpi), reinterpret_cast<LPARAM>(&suggested));
  };
  const auto displayChanged = [&] { SendShellChange(WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080)); };
  struct Step {
    const char* what;
    unsigned dpi;
    std::function<void()> send;
  };
  for (const Step& step : {Step{"DPI change", 144, dpiChanged}, Step{"display change", 168, displayChanged}}) {
    taskbarDpi = step.dpi;
    step.send();
    const auto calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1U) << step.what;
    EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_MODIFY)) << step.what;
    EXPECT_EQ(calls[0].data.uFlags, kIconFlags) << step.what;
    EXPECT_EQ(calls[0].data.hIcon, icons.For(TrayImage::Standard)) << step.what;
    EXPECT_EQ(icons.Size(), ChooseTrayIcon(step.dpi).size) << step.what;
    EXPECT_TRUE(calls[0].answer) << step.what;
  }

  taskbarDpi = 120;
  ASSERT_TRUE(ShellForgetsIcon(tray->hwnd(), 131));
  TakeCalls();
  SendShellChange(taskbarCreated, 0, 0);
  auto calls = TakeCalls();
  // The re-add, then the version the icon asks for again.
  const auto add = std::find_if(calls.rbegin(), calls.rend(),
                                [](const auto& call) { return call.message == static_cast<DWORD>(NIM_ADD); });
  ASSERT_NE(add, calls.rend());
  EXPECT_TRUE(add->answer);
  EXPECT_EQ(add->data.hIcon, icons.For(TrayImage::Standard)) << "re-added at the new size";
  EXPECT_EQ(icons.Size(), 20);

  taskbarDpi = 192;
  SendShellChange(WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
  ::SendMessageW(tray->hwnd(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_EQ(icons.Size(), 20);
  tray.reset();  // the icon goes before the handles it shows
}

TEST_F(TrayTest, WorkAreaChangeReAddsTheIconOtherSettingChangesDoNot) {
  ASSERT_TRUE(Add(131));
  TakeCalls();
  SendShellChange(WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
  SendShellChange(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
  SendShellChange(WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
  EXPECT_TRUE(TakeCalls().empty());

  SendShellChange(WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  const auto calls = TakeCalls();
  ASSERT_EQ(MessagesOf(calls), (std::vector<DWORD>{NIM_MODIFY, NIM_SETVERSION}));
  EXPECT_TRUE(calls[0].answer) << "the icon was lost";
  EXPECT_EQ(calls[0].data.uFlags, kShownFlags);
  EXPECT_TRUE(ShellHasIcon(tray->hwnd(), 131));
}

// The lost icon: a work-area change leaves the icon in the shell, where an add is refused; the icon
// must still count as shown, so that a later taskbar restart brings it back with the current mode's
// image and tooltip.
TEST_F(TrayTest, IconSurvivesAWorkAreaChangeFollowedByAShellRestart) {
  WriteTrayConfig(kTexts);
  ASSERT_TRUE(Add(131));
  tray->ChangeIcon(standardIcon);
  SendShellChange(WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  ASSERT_TRUE(ShellForgetsIcon(tray->hwnd(), 131));
  TakeCalls();
  SendShellChange(taskbarCreated, 0, 0);

  const auto calls = TakeCalls();
  ASSERT_FALSE(calls.empty()) << "no re-add after the shell restart: the icon counted as lost";
  const auto& readd = LastOf(calls, NIM_ADD);
  EXPECT_EQ(readd.message, static_cast<DWORD>(NIM_ADD));
  EXPECT_TRUE(readd.answer);
  EXPECT_EQ(readd.data.hIcon, standardIcon);
  EXPECT_EQ(Tip(readd), L"Keyboard");
  EXPECT_TRUE(ShellHasIcon(tray->hwnd(), 131));
  // Wine's tray draws the standard mode's crossed-out picture again.
  EXPECT_TRUE(PumpUntil([] { return CrossedOutTrayIcons() == 1; }, 5s)) << "icons shown: " << ShownTrayIcons().size();
}

std::size_t AddsIn(const std::vector<ShellCall>& calls) {
  std::size_t adds = 0;
  for (const auto& call : calls) adds += call.message == static_cast<DWORD>(NIM_ADD) ? 1 : 0;
  return adds;
}

// The notification area is gone when the restarted taskbar asks for the icon and comes back later:
// the tray tries again every second until the shell takes the icon, then stops. Another restart
// while it retries is tried at once and starts no second timer.
TEST_F(TrayTest, RefusedReAddIsRetriedEverySecondUntilTheShellTakesTheIcon) {
  WriteTrayConfig(kTexts);
  ASSERT_TRUE(Add(131));
  tray->ChangeIcon(standardIcon);
  ASSERT_TRUE(ShellForgetsIcon(tray->hwnd(), 131));
  shell.gone = true;
  TakeCalls();
  const auto since = std::chrono::steady_clock::now();  // the retry timer starts at the refusal
  SendShellChange(taskbarCreated, 0, 0);
  const auto refused = TakeCalls();
  ASSERT_EQ(refused.size(), 2U);  // a modify, then an add, both refused
  EXPECT_EQ(AddsIn(refused), 1U);
  SendShellChange(taskbarCreated, 0, 0);
  EXPECT_EQ(AddsIn(TakeCalls()), 1U);

  PumpFor(2500ms);
  const auto retries = TakeCalls();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count() / 1000;
  EXPECT_GE(AddsIn(retries), 1U) << "no retry while the notification area was gone";
  EXPECT_LE(AddsIn(retries), static_cast<std::size_t>(seconds)) << "more than one retry a second";
  for (const auto& call : retries) EXPECT_FALSE(call.answer);
  EXPECT_FALSE(ShellHasIcon(tray->hwnd(), 131));

  shell.gone = false;  // the notification area is back
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil([&] { return ShellHasIcon(tray->hwnd(), 131); }, 3s)) << "the icon never came back";
  EXPECT_LE(std::chrono::steady_clock::now() - back, 2s);
  const auto taken = TakeCalls();
  ASSERT_GE(taken.size(), 2U);
  EXPECT_EQ(taken.back().message, static_cast<DWORD>(NIM_SETVERSION));  // once the shell took the icon
  const auto& add = taken[taken.size() - 2];
  EXPECT_TRUE(add.answer);
  EXPECT_EQ(add.message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(add.data.uFlags, kShownFlags);
  EXPECT_EQ(add.data.hIcon, standardIcon);
  EXPECT_EQ(Tip(add), L"Keyboard");

  PumpFor(2500ms);
  EXPECT_TRUE(TakeCalls().empty()) << "the retries went on after the shell took the icon";
  EXPECT_TRUE(ShellHasIcon(tray->hwnd(), 131));
}

// A lost icon that the program removes is not retried any more.
TEST_F(TrayTest, RemovedIconIsNotRetried) {
  ASSERT_TRUE(Add(131));
  shell.gone = true;
  SendShellChange(taskbarCreated, 0, 0);  // refused: lost, while the shell still has it
  shell.gone = false;
  ASSERT_TRUE(tray->RemoveTrayIcon());
  EXPECT_FALSE(ShellHasIcon(tray->hwnd(), 131));
  TakeCalls();
  PumpFor(1500ms);
  EXPECT_TRUE(TakeCalls().empty()) << "a removed icon was tried again";
  EXPECT_FALSE(ShellHasIcon(tray->hwnd(), 131));
}

// The tray's end while its icon is lost: the shell refuses the delete (it no longer has the icon), yet
// the retries stop, and neither a tick nor a restarted taskbar brings the icon back.
TEST_F(TrayTest, RefusedRemovalOfALostIconStillStopsTheRetries) {
  ASSERT_TRUE(Add(131));
  ASSERT_TRUE(ShellForgetsIcon(tray->hwnd(), 131));
  TakeCalls();
  shell.gone = true;
  SendShellChange(taskbarCreated, 0, 0);  // refused: lost, the retry timer runs
  EXPECT_EQ(AddsIn(TakeCalls()), 1U);

  shell.gone = false;
  EXPECT_FALSE(tray->RemoveTrayIcon());  // the shell has no icon to delete
  const auto removal = TakeCalls();
  ASSERT_EQ(removal.size(), 1U);
  EXPECT_EQ(removal[0].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_FALSE(removal[0].answer);

  PumpFor(2500ms);
  SendShellChange(taskbarCreated, 0, 0);
  SendShellChange(WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  EXPECT_EQ(AddsIn(TakeCalls()), 0U) << "the icon was tried again after the tray's end";
  EXPECT_FALSE(ShellHasIcon(tray->hwnd(), 131));
}

// A close or end-of-session request from outside reaches the tray's window too: it goes to the main
// dialog, with the dialog's answer, and the tray's window and icon stay until the program's end.
TEST_F(TrayTest, CloseAndEndOfSessionRequestsGoToTheMainDialog) {
  ASSERT_TRUE(Add(131));
  owner.endAnswer = 1;
  EXPECT_EQ(::SendMessageW(tray->hwnd(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 1);
  owner.endAnswer = 0;
  EXPECT_EQ(::SendMessageW(tray->hwnd(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF), 0);
  EXPECT_EQ(::SendMessageW(tray->hwnd(), WM_CLOSE, 0, 0), 0);
  ::SendMessageW(tray->hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);  // the default handling makes it a WM_CLOSE
  EXPECT_EQ(owner.endRequests, (std::vector<UINT>{WM_QUERYENDSESSION, WM_ENDSESSION, WM_CLOSE, WM_CLOSE}));
  EXPECT_TRUE(::IsWindow(tray->hwnd()));
  EXPECT_TRUE(ShellHasIcon(tray->hwnd(), 131));
}

TEST_F(TrayTest, AutomaticResumeAppliesTheSavedModeOtherPowerEventsDoNot) {
  ASSERT_TRUE(Add(131));
  for (const WPARAM event : {PBT_APMSUSPEND, PBT_APMRESUMESUSPEND, PBT_APMPOWERSTATUSCHANGE}) {
    ::SendMessageW(tray->hwnd(), WM_POWERBROADCAST, event, 0);
  }
  EXPECT_EQ(owner.applied, 0);
  ::SendMessageW(tray->hwnd(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  EXPECT_EQ(owner.applied, 1);
}

// At logon the shell's add can time out while the icon lands anyway; a second add is then refused for
// ever. The add takes the icon over with a modify: it is shown, with the version asked for. Where the
// shell has no icon either, both are refused and the icon stays not added.
TEST_F(TrayTest, AnAddThatTimedOutButLandedIsTakenOverWithAModify) {
  shell.addTimesOut = true;
  ASSERT_TRUE(Add(131));
  EXPECT_EQ(MessagesOf(shell.calls), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_SETVERSION}));
  EXPECT_FALSE(shell.calls[0].answer);
  EXPECT_TRUE(shell.calls[1].answer);
  EXPECT_TRUE(ShellHasIcon(tray->hwnd(), 131));
  // Shown: the end removes it.
  TakeCalls();
  EXPECT_TRUE(tray->RemoveTrayIcon());
  EXPECT_EQ(MessagesOf(TakeCalls()), std::vector<DWORD>{NIM_DELETE});

  CSystemTray other(taskbarCreated, shell.Call());
  other.SetOwner(&owner);
  shell.gone = true;
  EXPECT_FALSE(other.AddTrayIcon(specialIcon, 131));
  EXPECT_EQ(MessagesOf(TakeCalls()), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY}));
  EXPECT_TRUE(other.RemoveTrayIcon());
  EXPECT_TRUE(TakeCalls().empty()) << "an icon never added was removed";
}

// A flood of shell restarts, display and scale changes: one reload and one re-add once the burst is
// over, not one per message.
TEST_F(TrayTest, AFloodOfShellChangesReAddsAndReloadsTheIconOnce) {
  const winui::Dialog neverCreated(IDD_TESSEL_DIALOG);
  DialogIcons icons(neverCreated, 96);
  unsigned taskbarDpi = 96;
  int reloads = 0;
  tray->SetIconRescale([&](HICON shown) {
    ++reloads;
    return icons.Rescale(shown, taskbarDpi);
  });
  ASSERT_TRUE(tray->AddTrayIcon(icons.For(TrayImage::Special), 131));
  TakeCalls();
  taskbarDpi = 144;
  RECT suggested{0, 0, 0, 0};
  for (int i = 0; i < 500; ++i) {
    ::SendMessageW(tray->hwnd(), taskbarCreated, 0, 0);
    ::SendMessageW(tray->hwnd(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    ::SendMessageW(tray->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    ::SendMessageW(tray->hwnd(), WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  }
  EXPECT_TRUE(TakeCalls().empty()) << "the flood acted before it was over";
  EXPECT_EQ(reloads, 0);
  PumpFor(std::chrono::milliseconds(kTrayShellChangeMs + 300));
  EXPECT_EQ(reloads, 1);
  // The reload at the new scale, then the re-add (the shell still has the icon: a modify) and its version.
  EXPECT_EQ(MessagesOf(TakeCalls()), (std::vector<DWORD>{NIM_MODIFY, NIM_MODIFY, NIM_SETVERSION}));
  EXPECT_EQ(icons.Size(), ChooseTrayIcon(144).size);
  EXPECT_TRUE(ShellHasIcon(tray->hwnd(), 131));
}

TEST_F(TrayTest, RemovingAnIconNeverAddedAsksNoShell) {
  EXPECT_TRUE(tray->RemoveTrayIcon());
  EXPECT_TRUE(TakeCalls().empty());
}

}  // namespace
}  // namespace tessel::testing
