// The capture library's monitor inside the running Tessel.exe on the simulated notebook: with TPMX=1
// in Huxel.ini next to the library the monitor shows, and keys posted to it reach it although the
// program's only message loop is its own dialog's, which knows nothing of the monitor.
#include <gtest/gtest.h>

#include <iostream>

#include "resources/monitor_ids.h"
#include "tests/e2e/running_tessel.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;

HWND MonitorOf(DWORD pid) {
  HWND hwnd = nullptr;
  while ((hwnd = ::FindWindowExW(nullptr, hwnd, L"#32770", L"Huxel Monitor")) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (owner == pid && ::GetDlgItem(hwnd, IDOK) != nullptr && ::GetWindow(hwnd, GW_OWNER) == nullptr) return hwnd;
  }
  return nullptr;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

GUITHREADINFO ThreadInfo(DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  ::GetGUIThreadInfo(thread, &info);
  return info;
}

std::wstring IniValue(const std::wstring& file, const wchar_t* key) {
  wchar_t value[512] = {};
  ::GetPrivateProfileStringW(L"Setup", key, L"(none)", value, 512, file.c_str());
  return value;
}

TEST(TesselMonitor, TabMovesTheFocusEscHidesWithoutSavingAndEnterPressesOk) {
  const std::wstring folder = L"C:\\tessel-monitor\\";
  const std::wstring ini = folder + L"Huxel.ini";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyInto(TesselExe(), folder + L"Tessel.exe"));
  ASSERT_TRUE(CopyInto(BinFolder() + L"Huxel64.dll", folder + L"Huxel64.dll"));
  ASSERT_TRUE(WriteTextFile(ini, "[Setup]\r\nTPMX=1\r\nData4=kept\r\n"));

  RunningTessel tessel(folder + L"Tessel.exe", folder);
  const DWORD pid = tessel.process().id;
  const HWND monitor = WaitForWindow([pid] { return MonitorOf(pid); }, 30s);
  ASSERT_NE(monitor, nullptr) << "no monitor with TPMX=1";
  const DWORD thread = ::GetWindowThreadProcessId(monitor, nullptr);
  ASSERT_EQ(thread, ::GetWindowThreadProcessId(tessel.dialog(), nullptr)) << "the monitor runs on Tessel's UI thread";

  const auto focus = [thread] { return ThreadInfo(thread).hwndFocus; };
  // To the focused control of the monitor, else to the monitor itself, as the keyboard would send them.
  const auto press = [&](UINT key) {
    const HWND focused = focus();
    const HWND target = focused != nullptr && ::IsChild(monitor, focused) ? focused : monitor;
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
  };
  const auto focusAfterTab = [&] {
    const HWND from = focus();
    press(VK_TAB);
    return WaitForWindow([&] { return focus() != from ? focus() : HWND{nullptr}; }, 5s);
  };
  const auto hidden = [monitor] { return Eventually([monitor] { return ::IsWindowVisible(monitor) == FALSE; }, 5s); };

  // A message box of the start (the firmware's tables could not be read, say) would take the
  // activation from the monitor halfway: it is waited for a while and closed first.
  const HWND startBox = WaitForWindow(
      [pid, monitor, &tessel] {
        HWND hwnd = nullptr;
        while ((hwnd = ::FindWindowExW(nullptr, hwnd, L"#32770", nullptr)) != nullptr) {
          DWORD owner = 0;
          ::GetWindowThreadProcessId(hwnd, &owner);
          if (owner == pid && hwnd != monitor && hwnd != tessel.dialog() && ::IsWindowVisible(hwnd)) return hwnd;
        }
        return HWND{nullptr};
      },
      3s);
  if (startBox != nullptr) {
    std::cout << "closing a message box of the start: " << Narrow(TextOf(::GetDlgItem(startBox, 0xFFFF))) << "\n";
    ASSERT_TRUE(Dismiss(startBox));
  }

  // As a click on it would: the monitor active, one of its controls focused.
  ASSERT_TRUE(Eventually([&] {
    ::SetForegroundWindow(monitor);
    return ThreadInfo(thread).hwndActive == monitor && ::IsChild(monitor, focus());
  })) << "active "
      << ThreadInfo(thread).hwndActive << " \"" << Narrow(TextOf(ThreadInfo(thread).hwndActive)) << "\" focus "
      << focus() << " monitor " << monitor;
  ::SendMessageW(monitor, WM_NULL, 0, 0);  // the activation's own focus restore is over
  // Tab goes round the template's order: the box, OK, the log, the two handle boxes.
  for (int i = 0; i < 3; ++i) {
    const HWND from = focus();
    const HWND next = ::GetNextDlgTabItem(monitor, from, FALSE);
    ASSERT_NE(next, from);
    const HWND got = focusAfterTab();
    EXPECT_EQ(got, next) << "Tab " << i << " from control " << ::GetDlgCtrlID(from) << " to " << ::GetDlgCtrlID(got)
                         << " of " << ::GetParent(got) << " active " << ThreadInfo(thread).hwndActive << " monitor "
                         << monitor;
  }

  press(VK_ESCAPE);
  EXPECT_TRUE(hidden()) << "Esc hides the monitor";
  EXPECT_EQ(IniValue(ini, L"TPMX"), L"1") << "and saves nothing";
  EXPECT_EQ(IniValue(ini, L"Data4"), L"kept");

  ::ShowWindow(monitor, SW_SHOW);
  ::SendMessageW(::GetDlgItem(monitor, IDC_MONITOR_TPMX), BM_SETCHECK, BST_UNCHECKED, 0);
  press(VK_RETURN);
  EXPECT_TRUE(hidden()) << "Enter pressed OK, which hides the monitor with the box unchecked";
  EXPECT_EQ(IniValue(ini, L"TPMX"), L"(none)") << "OK rewrote the file";
  EXPECT_EQ(IniValue(ini, L"Data4"), L"(none)");
  EXPECT_NE(IniValue(ini, L"RegUP"), L"(none)");
}

}  // namespace
}  // namespace tessel::testing
