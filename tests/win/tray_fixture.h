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
#include <vector>

#include "sim/common/message_pump.h"
#include "sim/common/tray_pixels.h"
#include "tray/win/system_tray.h"
#include "winui/window.h"

namespace tessel::testing {

struct ShellCall {
  DWORD message;  // NIM_ADD, NIM_MODIFY, NIM_DELETE
  NOTIFYICONDATAW data;
  bool answer;
};

// Every call to the shell, with its answer. While `gone`, the notification area is missing: the
// shell is not reached and every call is refused.
class ShellRecorder {
 public:
  std::vector<ShellCall> calls;
  bool gone = false;
  NotifyIconCall Call() {
    return [this](DWORD message, const NOTIFYICONDATAW& data) {
      const bool answer = !gone && ShellNotifyIcon(message, data);
      calls.push_back({message, data, answer});
      return answer;
    };
  }
};

struct MenuItemSeen {
  UINT command;
  std::wstring text;
  bool checked;
  bool isDefault;  // drawn bold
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
  std::vector<std::vector<MenuItemSeen>> popups;  // one entry per popup shown
  std::optional<POINT> popupAt;                   // top left of the last popup's window
  std::vector<UINT> commands;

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
  // The notification for a mouse event on the icon, as the shell sends it.
  LRESULT Notify(UINT id, UINT mouseEvent);
  std::vector<ShellCall> TakeCalls();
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
