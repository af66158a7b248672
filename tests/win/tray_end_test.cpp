// The program's end for real under Wine: the hidden owner, the main dialog (run modally, as the
// program runs it) and the tray's window, with the controller over recording ports. Every close or
// end-of-session request to any of the three windows, and the dialog's destruction by any route, runs
// the controller's one end exactly once; a close ends the dialog, a session's end only releases.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/tessel_fakes.h"
#include "tests/win/tray_fixture.h"
#include "tray/win/dialog_icons.h"
#include "tray/win/main_dialog.h"
#include "tray/win/owner_window.h"
#include "tray/win/system_tray.h"
#include "winui/window.h"

namespace tessel::testing {
namespace {

using Calls = std::vector<std::string>;
const Calls kEnd = {"Huxel.Close", "KillTimer 5", "KillTimer 6", "Tray.Remove"};

// The recording capture link, with something to do while the library closes: the moment another
// close request can arrive (the library waits for its reader and serves sent messages meanwhile).
class CaptureWithCloseHook final : public CaptureLink {
 public:
  explicit CaptureWithCloseHook(RecordingPorts& ports) : m_ports(ports) {}
  void Load() override { m_ports.Load(); }
  void Init() override { m_ports.Init(); }
  void SetParentToHost() override { m_ports.SetParentToHost(); }
  void SetFunctionKeyMode(std::int32_t mode) override { m_ports.SetFunctionKeyMode(mode); }
  void Close() override {
    m_ports.Close();
    if (auto during = std::exchange(duringClose, nullptr)) during();
  }
  std::function<void()> duringClose;

 private:
  RecordingPorts& m_ports;
};

// Runs the test's steps inside the dialog's modal loop, one posted message each, so that a step that
// ends the dialog keeps the later ones from running.
class Steps final : public winui::Window {
 public:
  static constexpr UINT kNextStep = WM_APP + 1;
  static constexpr UINT_PTR kGiveUp = 1;

  Steps() { Create(L"TrayEndTestSteps", L"", WS_POPUP, 0, 0, 0, 0, 0, nullptr); }
  void Post(std::vector<std::function<void()>> steps, HWND* dialog) {
    m_steps = std::move(steps);
    m_dialog = dialog;
    for (std::size_t i = 0; i < m_steps.size(); ++i) ::PostMessageW(hwnd(), kNextStep, 0, 0);
    // A dialog that never ends fails the test instead of hanging it.
    ::SetTimer(hwnd(), kGiveUp, 15000, nullptr);
  }
  std::size_t ran = 0;
  bool gaveUp = false;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kNextStep && ran < m_steps.size()) {
      m_steps[ran++]();
      return 0;
    }
    if (message == WM_TIMER && wParam == kGiveUp) {
      ::KillTimer(hwnd(), kGiveUp);
      gaveUp = true;
      if (::IsWindow(*m_dialog)) ::EndDialog(*m_dialog, IDABORT);
      return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
  }

 private:
  std::vector<std::function<void()>> m_steps;
  HWND* m_dialog = nullptr;
};

// The program's three windows as its root builds them, with the controller over recording ports.
struct ProgramHost {
  ProgramHost() {
    ports.connectResult = 1;
    ports.modeFileLine = "mode=1";
    shell.gone = true;  // the tray's window is what matters here, not Wine's notification area
    dialog.Attach(controller, icons);
    tray.SetOwner(&dialog);
    owner.Create();
    tray.AddTrayIcon(nullptr, 131);  // creates the tray's window; the refused icon is no matter here
    owner.RouteEndsTo(&dialog);
  }
  ProgramHost(const ProgramHost&) = delete;
  ProgramHost& operator=(const ProgramHost&) = delete;
  ~ProgramHost() {
    owner.RouteEndsTo(nullptr);
    tray.SetOwner(nullptr);
  }

  // Runs the dialog modally with `steps` inside its loop, after one that drops the start-up's calls;
  // returns DoModal's result.
  INT_PTR Run(std::vector<std::function<void()>> steps) {
    std::vector<std::function<void()>> all{[this] {
      dialogWindow = dialog.hwnd();
      ports.calls.clear();
    }};
    for (auto& step : steps) all.push_back(std::move(step));
    stepper.Post(std::move(all), &dialogWindow);
    return dialog.DoModal(owner.hwnd());
  }

  // 'o' the owner, 't' the tray's window, 'd' the dialog.
  HWND Window(char which) const {
    if (which == 'o') return owner.hwnd();
    if (which == 't') return tray.hwnd();
    return dialogWindow;
  }
  LRESULT Send(char which, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(Window(which), message, wParam, lParam);
  }

  RecordingPorts ports;
  CaptureWithCloseHook capture{ports};
  TesselController controller{
      TesselPorts{ports, ports, ports, ports, ports, ports, ports, capture, ports, ports, ports, ports}};
  MainDialog dialog{::RegisterWindowMessageW(huxel::kKeyEventMessageName)};
  DialogIcons icons{dialog};
  ShellRecorder shell;
  CSystemTray tray{::RegisterWindowMessageW(L"TaskbarCreated"), shell.Call()};
  OwnerWindow owner;
  Steps stepper;
  HWND dialogWindow = nullptr;
};

// One request to one of the program's windows. A close (from outside: taskkill, the Restart Manager,
// the system menu) runs the end and ends the dialog at once; a session's end runs the end and leaves
// the dialog to the system; what is only answered does neither. The dialog then gets a close of its
// own, which ends it, and the end has run exactly once in all.
TEST(ProgramEndWindows, EveryRequestToEveryWindowRunsTheOneEnd) {
  struct Case {
    const char* name;
    char window;  // 'o' the owner, 'd' the dialog, 't' the tray's window
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT answer;
    bool endRuns;
    bool dialogEnds;
  };
  const Case cases[] = {
      {"close to the owner", 'o', WM_CLOSE, 0, 0, 0, true, true},
      {"close to the tray's window", 't', WM_CLOSE, 0, 0, 0, true, true},
      {"close to the dialog", 'd', WM_CLOSE, 0, 0, 0, true, true},
      {"the tray window's system menu: close", 't', WM_SYSCOMMAND, SC_CLOSE, 0, 0, true, true},
      // The modal dialog disables its owner, whose system menu then does nothing.
      {"the owner's system menu: close", 'o', WM_SYSCOMMAND, SC_CLOSE, 0, 0, false, false},
      // What Esc, Enter and Space become in the dialog manager: no key ends the program.
      {"the dialog's Cancel button", 'd', WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0, 0, false, false},
      {"the dialog's OK button", 'd', WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0, 0, false, false},
      {"Restart Manager's close to the owner", 'o', WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, 0, true, true},
      {"Restart Manager's close to the tray", 't', WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, 0, true, true},
      {"sign-out to the owner", 'o', WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 0, true, false},
      {"shutdown to the tray's window", 't', WM_ENDSESSION, TRUE, 0, 0, true, false},
      {"sign-out to the dialog", 'd', WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 0, true, false},
      {"sign-out asked of the owner", 'o', WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, TRUE, false, false},
      {"sign-out asked of the tray", 't', WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, TRUE, false, false},
      {"sign-out cancelled, to the tray", 't', WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramHost host;  // a fresh program per case: the end runs once per life
    LRESULT answer = -1;
    Calls afterRequest;
    const INT_PTR result = host.Run({[&] {
                                       answer = host.Send(c.window, c.message, c.wParam, c.lParam);
                                       afterRequest = host.ports.calls;
                                     },
                                     [&] { host.Send('d', WM_CLOSE); }});
    EXPECT_FALSE(host.stepper.gaveUp) << "the dialog never ended";
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(afterRequest, c.endRuns ? kEnd : Calls{});
    EXPECT_EQ(host.stepper.ran, c.dialogEnds ? 2U : 3U) << "the dialog's end";
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(host.ports.calls, kEnd) << "not exactly one end";
    EXPECT_TRUE(host.controller.Ended());
  }
}

// The dialog destroyed without a request: with its owner, or on its own. Its destruction runs the end.
TEST(ProgramEndWindows, DestroyingTheDialogByAnyRouteRunsTheEnd) {
  for (const char destroyed : {'o', 'd'}) {
    SCOPED_TRACE(destroyed == 'o' ? "the owner destroyed" : "the dialog destroyed");
    ProgramHost host;
    const INT_PTR result = host.Run({[&] { ::DestroyWindow(host.Window(destroyed)); }, [] {}});
    EXPECT_FALSE(host.stepper.gaveUp) << "the dialog never ended";
    EXPECT_EQ(host.stepper.ran, 2U);
    EXPECT_EQ(result, 0);  // what the dialog manager returns for a dialog destroyed under it
    EXPECT_EQ(host.ports.calls, kEnd);
  }
}

// Close requests that arrive while the end runs (inside the library's close, which serves sent
// messages while it waits for its reader): they find the end running and change nothing of it; the
// dialog ends once the first end is done.
TEST(ProgramEndWindows, CloseRequestsDuringTheEndLeaveItWhole) {
  for (const char first : {'o', 'd', 't'}) {
    SCOPED_TRACE(std::string("first close to ") + first);
    ProgramHost host;
    std::vector<LRESULT> nestedAnswers;
    host.capture.duringClose = [&] {
      for (const char other : {'t', 'o', 'd'}) nestedAnswers.push_back(host.Send(other, WM_CLOSE));
      nestedAnswers.push_back(host.Send('t', WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
    };
    const INT_PTR result = host.Run({[&] { host.Send(first, WM_CLOSE); }, [] {}});
    EXPECT_FALSE(host.stepper.gaveUp) << "the dialog never ended";
    EXPECT_EQ(nestedAnswers, (std::vector<LRESULT>{0, 0, 0, 0}));
    EXPECT_EQ(host.stepper.ran, 2U);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(host.ports.calls, kEnd);
    EXPECT_TRUE(::IsWindow(host.owner.hwnd())) << "the owner went before the program's end";
  }
}

// A sign-out releases; a key press the library posted before it then changes nothing, and the close
// that follows (taskkill, the system) ends the dialog without a second end.
TEST(ProgramEndWindows, SessionEndThenAKeyPressThenACloseActOnce) {
  ProgramHost host;
  const UINT keyEvent = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);
  Calls afterEndSession;
  const INT_PTR result = host.Run({[&] {
                                     host.Send('t', WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
                                     afterEndSession = host.ports.calls;
                                   },
                                   [&] { host.Send('d', keyEvent, 0x3E, 1); },  // hot key 5 would start its repeat
                                   [&] { host.Send('o', WM_CLOSE); }});
  EXPECT_FALSE(host.stepper.gaveUp) << "the dialog never ended";
  EXPECT_EQ(afterEndSession, kEnd);
  EXPECT_EQ(host.stepper.ran, 4U) << "the sign-out ended the dialog";
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(host.ports.calls, kEnd);  // no firmware write, no repeat timer, no second end
}

// After a menu choice the hidden dialog keeps the focus, so the user's next Esc, Enter or Space reach
// its dialog manager (as IDCANCEL, IDOK, or a click of the focused button). None of them ends the
// program: a hot key posted after them still acts, and only the close that follows ends it.
TEST(ProgramEndWindows, NoKeyToTheDialogEndsTheProgram) {
  ProgramHost host;
  const UINT keyEvent = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);
  const INT_PTR result = host.Run({[&] {
    const HWND dialog = host.Window('d');
    for (const HWND target : {dialog, ::GetDlgItem(dialog, IDOK), ::GetDlgItem(dialog, IDCANCEL)}) {
      for (const WPARAM key : {WPARAM{VK_ESCAPE}, WPARAM{VK_RETURN}, WPARAM{VK_SPACE}}) {
        ::PostMessageW(target, WM_KEYDOWN, key, 1);
        ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
      }
    }
    ::PostMessageW(dialog, keyEvent, 0x3C, 1);  // hot key 3, after the keys
    ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  }});
  EXPECT_FALSE(host.stepper.gaveUp) << "the dialog never ended";
  EXPECT_EQ(result, IDCANCEL);
  Calls expected{"Acpi 5: 03 A2 0C"};
  expected.insert(expected.end(), kEnd.begin(), kEnd.end());
  EXPECT_EQ(host.ports.calls, expected) << "a key ended the program before the hot key and the close";
}

// The main dialog at the screen's scale (run at 100 % and at 150 %): scaled with its font, never shown,
// not by a change of scale nor by a request to show it, and every control inside it with its text whole.
TEST(MainDialogLayout, StaysHiddenAndItsControlsFitAtTheScreensScale) {
  ProgramHost host;
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const HWND dialog = host.Window('d');
    EXPECT_FALSE(::IsWindowVisible(dialog));
    const UINT dpi = ::GetDpiForWindow(dialog);
    LOGFONTW font{};
    const auto dialogFont = reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0));
    ASSERT_NE(::GetObjectW(dialogFont, sizeof(font), &font), 0);
    EXPECT_EQ(std::abs(font.lfHeight), ::MulDiv(8, static_cast<int>(dpi), 72)) << "the 8 point font at " << dpi;
    RECT client{};
    ::GetClientRect(dialog, &client);
    RECT templateSize{0, 0, 320, 200};
    ::MapDialogRect(dialog, &templateSize);
    EXPECT_EQ(client.right, templateSize.right);
    EXPECT_EQ(client.bottom, templateSize.bottom);
    HDC dc = ::GetDC(dialog);
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      wchar_t text[128]{};
      ::GetWindowTextW(child, text, 128);
      SCOPED_TRACE(::testing::Message() << "control " << ::GetDlgCtrlID(child));
      RECT place{};
      ::GetWindowRect(child, &place);
      ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
      RECT inside{};
      EXPECT_TRUE(::IntersectRect(&inside, &place, &client) && ::EqualRect(&inside, &place)) << "outside the dialog";
      const HGDIOBJ before = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)));
      RECT needed{};
      ::DrawTextW(dc, text, -1, &needed, DT_CALCRECT | DT_SINGLELINE);
      ::SelectObject(dc, before);
      EXPECT_LE(needed.right, place.right - place.left) << "its text is cut";
      EXPECT_LE(needed.bottom, place.bottom - place.top) << "its text is cut";
    }
    ::ReleaseDC(dialog, dc);
  };
  const INT_PTR result =
      host.Run({[&] { check("at the start"); },
                [&] {
                  // As Windows sends it when the monitor's scale changes.
                  const HWND dialog = host.Window('d');
                  const UINT dpi = ::GetDpiForWindow(dialog);
                  RECT place{};
                  ::GetWindowRect(dialog, &place);
                  ::SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&place));
                  ::ShowWindow(dialog, SW_SHOWNORMAL);
                  ::SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
                },
                [&] { check("after a change of scale and requests to show it"); }, [&] { host.Send('d', WM_CLOSE); }});
  EXPECT_FALSE(host.stepper.gaveUp) << "the dialog never ended";
  EXPECT_EQ(host.stepper.ran, 5U);
  EXPECT_EQ(result, IDCANCEL);
}

}  // namespace
}  // namespace tessel::testing
