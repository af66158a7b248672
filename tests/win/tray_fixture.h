// The tray program's notification-area icon hosted by a test: CSystemTray with a fake main dialog as
// its owner, a temporary FnKeyConfig.ini, and every call to the shell recorded on its way to Wine's
// real notification area.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/common/message_pump.h"
#include "sim/common/tray_pixels.h"
#include "tray/win/system_tray.h"
#include "winui/window.h"

namespace tessel::testing {

struct ShellCall {
  DWORD message;  // NIM_ADD, NIM_MODIFY, NIM_DELETE, NIM_SETVERSION, NIM_SETFOCUS
  NOTIFYICONDATAW data;
  bool answer;
};

// Every call to the shell, with its answer. While `gone`, the notification area is missing: the
// shell is not reached and every call is refused. With `old`, the shell predates version 4: it
// refuses NIM_SETVERSION and goes on sending the version-0 form. With `addTimesOut`, the next NIM_ADD
// reaches the shell and is answered FALSE, as when the shell's time-out struck while it added the icon.
class ShellRecorder {
 public:
  std::vector<ShellCall> calls;
  bool gone = false;
  bool old = false;
  bool addTimesOut = false;
  NotifyIconCall Call() {
    return [this](DWORD message, const NOTIFYICONDATAW& data) {
      const bool refused = gone || (old && message == static_cast<DWORD>(NIM_SETVERSION));
      bool answer = !refused && ShellNotifyIcon(message, data);
      if (message == static_cast<DWORD>(NIM_ADD) && std::exchange(addTimesOut, false)) answer = false;
      calls.push_back({message, data, answer});
      return answer;
    };
  }
};

struct MenuItemSeen {
  UINT command;
  std::wstring text;
  bool checked;
  bool isDefault;       // drawn bold
  bool greyed = false;  // cannot be chosen
  bool operator==(const MenuItemSeen&) const = default;
};
void PrintTo(const MenuItemSeen& item, std::ostream* out);

// The main dialog as the tray sees it. While a popup of the tray is open, the window notes its items
// and where it opened, then closes it or chooses an item as told; chosen commands arrive as WM_COMMAND.
class FakeOwner final : public winui::Window, public TrayOwner {
 public:
  FakeOwner();
  HWND MainWindow() const override { return hwnd(); }
  const std::wstring& ConfigFile() const override { return configFile; }
  void ApplySavedMode() override { ++applied; }
  // Notes each close or end-of-session request the tray hands on, and answers as told.
  LRESULT OnEndRequest(UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) override {
    endRequests.push_back(message);
    return endAnswer;
  }

  std::wstring configFile;
  int applied = 0;
  std::vector<UINT> endRequests;
  LRESULT endAnswer = 0;
  std::optional<int> choosePosition;              // nullopt: close the popup without a choice
  bool closeWithEscape = false;                   // without a choice: Esc, as a user does, not EndMenu
  std::function<void()> whileOpen;                // runs once the popup is seen, before it is closed
  std::vector<std::vector<MenuItemSeen>> popups;  // one entry per popup shown
  std::optional<POINT> popupAt;                   // top left of the last popup's window
  std::vector<UINT> commands;
  int harmless = 0;  // WM_NULL messages seen

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

inline constexpr wchar_t kTestFolder[] = L"C:\\tray-tests\\";
// Writes FnKeyConfig.ini with the given keys in the section of the system's language.
std::wstring WriteTrayConfig(const std::vector<std::pair<std::wstring, std::wstring>>& keys);

class TrayTest : public ::testing::Test {
 protected:
  // One more icon stays in Wine's tray for the whole suite: once its last icon goes, Wine hides the
  // tray window (after waiting for a window manager Xvfb does not have) and shows the next icon late.
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;
  // Adds the icon with `id` and the special mode's picture; icon 130 is `standardIcon`.
  bool Add(UINT id);
  // The notification for a mouse event on the icon in the version-0 form, as older shells and our
  // own tools send it.
  LRESULT Notify(UINT id, UINT mouseEvent);
  // One version-4 notification, posted as the shell sends it: `anchor` in wParam, the event and `id`
  // in lParam; any menu it opens runs (and closes) before this returns.
  void Notify4(UINT id, UINT event, POINT anchor);
  // The shell's version-4 reports of one button release, delivered as it sends them (not waiting for
  // an answer): the release, then NIN_SELECT (left) or WM_CONTEXTMENU (right), at the cursor.
  void Click4(UINT id, UINT release);
  std::vector<ShellCall> TakeCalls();
  // A shell restart, display, scale or setting change sent to the tray's window, served until the
  // burst it starts is over (the tray acts once per burst).
  void SendShellChange(UINT message, WPARAM wParam, LPARAM lParam);
  // The registered "TaskbarCreated", which the root hands to the tray.
  const UINT taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");

  FakeOwner owner;
  ShellRecorder shell;
  HICON specialIcon = nullptr;
  HICON standardIcon = nullptr;
  std::optional<CSystemTray> tray;

 private:
  static inline FakeOwner* s_keeper = nullptr;
};

}  // namespace tessel::testing
