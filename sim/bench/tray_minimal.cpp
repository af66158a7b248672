// The baseline of the start-up benchmark, and the icon it keeps in the tray meanwhile: a program doing
// only what every tray program must do: one hidden window for the icon's notifications, one NIM_ADD
// (retried while the shell refuses it), then its message loop. WM_CLOSE deletes the icon and ends it.
// With --wmi it first opens the WMI connection to ROOT\WMI as Tessel must before its icon (the icon's
// menu depends on whether the firmware is reachable): the part of Tessel's start that is not a tray's.
//   tray_minimal.exe [ICON_ID] [--wmi]
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdlib>
#include <cstring>

#include "firmware/win/wmi_connection.h"

namespace {

constexpr UINT kCallbackMessage = WM_APP + 10;
NOTIFYICONDATAW g_icon{};

LRESULT CALLBACK TrayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    ::Shell_NotifyIconW(NIM_DELETE, &g_icon);
    ::DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR commandLine, int /*show*/) {
  if (std::strstr(commandLine, "--wmi") != nullptr) {
    // Tessel.exe's diagnostic lines cost nothing while the connection succeeds: none are kept here.
    struct NoDiagnostics final : common::DiagnosticSink {
      void WriteLine(std::string_view /*line*/) override {}
    };
    static NoDiagnostics diagnostics;
    static tessel::wmi::WmiConnection connection(diagnostics);  // kept for the process's life, as Tessel.exe keeps it
    connection.Initialize();
    connection.Connect();
  }
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &TrayProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"TrayMinimal";
  ::RegisterClassW(&windowClass);
  const HWND window =
      ::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  g_icon.cbSize = sizeof(g_icon);
  g_icon.hWnd = window;
  g_icon.uID = static_cast<UINT>(std::atoi(commandLine) > 0 ? std::atoi(commandLine) : 1);
  g_icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  g_icon.uCallbackMessage = kCallbackMessage;
  g_icon.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
  ::lstrcpynW(g_icon.szTip, L"tray_minimal", ARRAYSIZE(g_icon.szTip));
  while (!::Shell_NotifyIconW(NIM_ADD, &g_icon)) ::Sleep(1000);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  return 0;
}
