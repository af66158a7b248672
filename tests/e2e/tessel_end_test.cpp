// How the shipped Tessel.exe ends on the simulated notebook, by every road a close request can take:
// to its hidden owner window alone, to its tray's window alone, to every top-level window of the
// program in whatever order (as taskkill without /f sends them), taskkill itself, and a sign-out
// followed by a close. Each time the driver's last mode request is the release, its handle is closed,
// the icon is gone and the process exits with 0.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "contract/huxel_contract.h"
#include "sim/common/notebook_logs.h"
#include "sim/common/tray_pixels.h"
#include "sim/driver/sim_driver_client.h"
#include "tests/e2e/fresh_notebook.h"
#include "tests/e2e/running_tessel.h"
#include "tray/tray_messages.h"

namespace tessel::testing {
namespace {

// Every top-level window of the process, in the order EnumWindows gives them (as taskkill finds them).
std::vector<HWND> TopLevelWindowsOf(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  ::EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s->pid) s->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[128] = {};
  ::GetClassNameW(window, name, 128);
  return name;
}

HWND OwnerWindowOf(DWORD pid) { return FindProcessWindow(pid, L"TesselOwner"); }
HWND CaptureWindowOf(DWORD pid) { return FindProcessWindow(pid, L"Huxel_DLL_Keyboard"); }

class TesselEnd : public FreshNotebook {
 protected:
  // A Tessel whose start-up is done: special mode applied, the capture library attached.
  std::unique_ptr<RunningTessel> Start() {
    EXPECT_TRUE(m_driver->ClearAll());
    auto tessel = std::make_unique<RunningTessel>();
    EXPECT_NE(tessel->dialog(), nullptr);
    EXPECT_EQ(NextWrites(m_firmwareLine, 4), kApplySpecialMode);
    EXPECT_TRUE(ShellHasIcon(tessel->tray(), 131));
    EXPECT_EQ(m_driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN], 1U);
    EXPECT_EQ(LastModeRequest(), std::uint32_t{HXS_IOCTL_MODE_SPECIAL});
    return tessel;
  }

  // The last of the driver's mode requests (special, standard, release) since the last ClearAll.
  std::uint32_t LastModeRequest() const {
    std::uint32_t last = 0;
    for (const auto& entry : m_driver->ReadLog()) {
      if (entry.event != sim::LogEvent::Request) continue;
      if (entry.code == HXS_IOCTL_MODE_SPECIAL || entry.code == HXS_IOCTL_MODE_STANDARD ||
          entry.code == HXS_IOCTL_MODE_RELEASE) {
        last = entry.code;
      }
    }
    return last;
  }
  // The keyboard released and let go: the release is the last mode request, no request follows the
  // handle's close, and no handle is open.
  void ExpectReleased() const {
    EXPECT_EQ(LastModeRequest(), std::uint32_t{HXS_IOCTL_MODE_RELEASE}) << "the keyboard was left captured";
    const auto log = m_driver->ReadLog();
    const auto close =
        std::find_if(log.begin(), log.end(), [](const auto& e) { return e.event == sim::LogEvent::Close; });
    EXPECT_NE(close, log.end()) << "the device was never closed";
    EXPECT_TRUE(std::none_of(close, log.end(), [](const auto& e) { return e.event == sim::LogEvent::Request; }))
        << "a request after the close";
    EXPECT_EQ(m_driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN], 0U);
  }
  // The process ended by itself with 0, without its icon and with the keyboard released.
  void ExpectCleanEnd(const RunningTessel& tessel, HWND tray) const {
    EXPECT_EQ(tessel.process().Wait(15s), 0U) << "the process did not end with 0";
    EXPECT_FALSE(ShellHasIcon(tray, 131)) << "the icon was left in the notification area";
    ExpectReleased();
  }
  static LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR answer = 0;
    EXPECT_NE(::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 15000, &answer), 0)
        << "no answer to message " << message;
    return static_cast<LRESULT>(answer);
  }
};

// A close to one hidden window alone: the program's end has run once the sender's call returns.
TEST_F(TesselEnd, CloseToTheOwnerOrTheTrayWindowAloneEndsCleanly) {
  struct Case {
    const char* name;
    HWND (*window)(const RunningTessel&);
  };
  const Case cases[] = {
      {"the hidden owner", [](const RunningTessel& t) { return OwnerWindowOf(t.process().id); }},
      {"the tray's window", [](const RunningTessel& t) { return t.tray(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tessel = Start();
    const HWND window = c.window(*tessel);
    ASSERT_NE(window, nullptr);
    const HWND tray = tessel->tray();
    ASSERT_TRUE(m_driver->ClearAll());
    Send(window, WM_CLOSE);
    EXPECT_FALSE(ShellHasIcon(tray, 131)) << "the icon was still there when the close was answered";
    ExpectCleanEnd(*tessel, tray);
  }
}

// A close request to every top-level window of the program: the owner, the main dialog, the tray's
// window, the capture library's window (which a close destroys while its device stays open) and what
// Wine adds. However they are ordered and delivered, the program ends once and cleanly.
TEST_F(TesselEnd, CloseToEveryTopLevelWindowInAnyOrderEndsCleanly) {
  enum class Order { Enumeration, Reversed, CaptureWindowFirst };
  enum class Delivery { Posted, SentWithoutWaiting };
  struct Case {
    const char* name;
    Order order;
    Delivery delivery;
  };
  const Case cases[] = {
      {"enumeration order, posted (as taskkill does)", Order::Enumeration, Delivery::Posted},
      // Sent messages are served even inside the end, while the library waits for its reader.
      {"enumeration order, sent without waiting", Order::Enumeration, Delivery::SentWithoutWaiting},
      {"reversed, posted", Order::Reversed, Delivery::Posted},
      {"the library's window first, posted", Order::CaptureWindowFirst, Delivery::Posted},
      {"the library's window first, sent without waiting", Order::CaptureWindowFirst, Delivery::SentWithoutWaiting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tessel = Start();
    const HWND tray = tessel->tray();
    const DWORD pid = tessel->process().id;
    std::vector<HWND> windows = TopLevelWindowsOf(pid);
    // The program's own four are among them.
    for (const HWND own : {tessel->dialog(), tray, OwnerWindowOf(pid), CaptureWindowOf(pid)}) {
      ASSERT_NE(own, nullptr);
      ASSERT_NE(std::find(windows.begin(), windows.end(), own), windows.end()) << static_cast<const void*>(own);
    }
    if (c.order == Order::Reversed) std::reverse(windows.begin(), windows.end());
    if (c.order == Order::CaptureWindowFirst) {
      std::stable_partition(windows.begin(), windows.end(), [pid](HWND w) { return w == CaptureWindowOf(pid); });
    }
    std::wstring order;
    for (const HWND window : windows) order += ClassOf(window) + L" ";
    SCOPED_TRACE(std::string(order.begin(), order.end()));

    ASSERT_TRUE(m_driver->ClearAll());
    for (const HWND window : windows) {
      if (c.delivery == Delivery::Posted) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
      } else {
        ::SendNotifyMessageW(window, WM_CLOSE, 0, 0);
      }
    }
    ExpectCleanEnd(*tessel, tray);
  }
}

// Wine's own taskkill, without /f, as docs/ADMIN.md tells administrators to end the program: it asks
// the program to close through its windows.
TEST_F(TesselEnd, PlainTaskkillEndsCleanly) {
  const auto tessel = Start();
  const HWND tray = tessel->tray();
  ASSERT_TRUE(m_driver->ClearAll());
  const Process taskkill = tessel::testing::Start(L"C:\\windows\\system32\\taskkill.exe", L"/im Tessel.exe");
  ASSERT_TRUE(taskkill.handle) << "no taskkill.exe";
  EXPECT_EQ(taskkill.Wait(15s), 0U) << "taskkill failed";
  ExpectCleanEnd(*tessel, tray);
}

// A sign-out reaches the tray's window first, while hot key 5 is held: the keyboard is released, the
// repeat stops and the icon goes, but the process is left for the system to end. The close that
// follows (to the owner) ends it with 0 and sends the driver nothing more.
TEST_F(TesselEnd, SignOutReleasesThenACloseEndsWithoutASecondRelease) {
  const auto tessel = Start();
  const HWND tray = tessel->tray();
  const UINT keyEvent = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);
  ::PostMessageW(tessel->dialog(), keyEvent, huxel::HotKeyCode(5), huxel::KEY_STATE_PRESS);
  ASSERT_GE(NextWrites(m_firmwareLine, 2).size(), 2U) << "hot key 5 did not repeat";

  ASSERT_TRUE(m_driver->ClearAll());
  EXPECT_EQ(Send(tray, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  Send(tray, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_FALSE(ShellHasIcon(tray, 131)) << "the icon was left in the notification area";
  ExpectReleased();
  FirmwareWrites(m_firmwareLine);  // what the repeat wrote before the end
  ::Sleep(600);
  EXPECT_EQ(FirmwareWrites(m_firmwareLine), Writes{}) << "hot key 5 went on repeating after the end";
  EXPECT_TRUE(tessel->process().Running()) << "a sign-out ended the process itself";

  ASSERT_TRUE(m_driver->ClearAll());
  Send(OwnerWindowOf(tessel->process().id), WM_CLOSE);
  EXPECT_EQ(tessel->process().Wait(15s), 0U) << "the process did not end with 0";
  EXPECT_TRUE(m_driver->ReadLog().empty()) << "the driver heard from the program after its end";
}

// The tray's popup of the process, while it is on the screen.
HWND PopupOf(DWORD pid) {
  const HWND popup = FindProcessWindow(pid, L"#32768");
  return popup != nullptr && ::IsWindowVisible(popup) != FALSE ? popup : nullptr;
}

// Opens the menu by a click (the version-0 form) or from the keyboard (NIN_KEYSELECT, version 4),
// chooses the item at `position` with the arrow keys and Enter, and waits until the popup is gone.
bool ChooseFromTheMenu(const RunningTessel& tessel, bool keyboard, int position) {
  const DWORD pid = tessel.process().id;
  if (keyboard) {
    ::PostMessageW(tessel.tray(), kTrayCallbackMessage, MAKEWPARAM(200, 200), MAKELPARAM(NIN_KEYSELECT, 131));
  } else {
    ::PostMessageW(tessel.tray(), kTrayCallbackMessage, 131, WM_RBUTTONUP);
  }
  if (!Eventually([pid] { return PopupOf(pid) != nullptr; }, 5s)) return false;
  const HWND popup = PopupOf(pid);
  ::PostMessageW(popup, WM_KEYDOWN, VK_HOME, 0);
  for (int i = 0; i < position; ++i) ::PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  ::PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  return Eventually([pid] { return PopupOf(pid) == nullptr; }, 5s);
}

// After a choice from a clicked menu and from a keyboard-opened one, Esc, Enter and Space reach the
// hidden dialog (and the button that has its focus): the program still runs, keeps the keyboard and
// its icon, and acts on the next choice.
TEST_F(TesselEnd, NoKeyEndsTheProgramAfterAMenuChoice) {
  for (const bool keyboard : {false, true}) {
    SCOPED_TRACE(keyboard ? "a keyboard-opened menu" : "a clicked menu");
    const auto tessel = Start();
    const DWORD pid = tessel->process().id;
    ASSERT_TRUE(ChooseFromTheMenu(*tessel, keyboard, 1));
    ASSERT_EQ(NextWrites(m_firmwareLine, 2), (Writes{"2: 01", "5: 22 0E 66"}));

    GUITHREADINFO focus{};
    focus.cbSize = sizeof(focus);
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(tessel->dialog(), nullptr), &focus);
    std::vector<HWND> targets{tessel->dialog()};
    if (focus.hwndFocus != nullptr) targets.push_back(focus.hwndFocus);
    for (const HWND target : targets) {
      for (const WPARAM key : {WPARAM{VK_ESCAPE}, WPARAM{VK_RETURN}, WPARAM{VK_SPACE}}) {
        ::PostMessageW(target, WM_KEYDOWN, key, 1);
        ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
      }
    }
    ::Sleep(500);
    ASSERT_TRUE(tessel->process().Running()) << "a key ended the program";
    EXPECT_TRUE(ShellHasIcon(tessel->tray(), 131)) << "a key removed the icon";
    EXPECT_EQ(m_driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN], 1U) << "a key released the keyboard";
    EXPECT_EQ(LastModeRequest(), std::uint32_t{HXS_IOCTL_MODE_STANDARD});

    ASSERT_TRUE(ChooseFromTheMenu(*tessel, keyboard, 0));
    EXPECT_EQ(NextWrites(m_firmwareLine, 2), (Writes{"2: 01", "5: 22 0E 77"})) << "the next choice did not act";
    EXPECT_EQ(PopupOf(pid), nullptr);
    const HWND tray = tessel->tray();
    ASSERT_TRUE(m_driver->ClearAll());
    Send(tray, WM_CLOSE);
    ExpectCleanEnd(*tessel, tray);
  }
}

}  // namespace
}  // namespace tessel::testing
