// The program's root: single instance per session, then the hidden main dialog with the adapters of
// its controller's ports, each handed its collaborators here.
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include "firmware/win/wmi_firmware.h"
#include "tray/tessel_controller.h"
#include "tray/win/capture_binding.h"
#include "tray/win/debugger_output.h"
#include "tray/win/dialog_icons.h"
#include "tray/win/dialog_services.h"
#include "tray/win/main_dialog.h"
#include "tray/win/mode_file.h"
#include "tray/win/system_environment.h"
#include "tray/win/system_tray.h"
#include "tray/win/tessel_messages.h"
#include "tray/win/tray_adapter.h"
#include "winui/window.h"

namespace tessel {
namespace {

// Registered during static initialisation, before any window exists, so that the dialog understands
// key events from its first message on (the capture library registers the same name).
const UINT g_keyEventMessage = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);
// Sent by the shell when the taskbar is recreated.
const UINT g_taskbarCreatedMessage = ::RegisterWindowMessageW(L"TaskbarCreated");

// The main dialog's life: from its template until it ends (it does not end while the program runs).
void RunMainDialog(HWND owner) {
  MainDialog dialog(g_keyEventMessage);
  DialogIcons icons(dialog);
  CSystemTray trayIcon(g_taskbarCreatedMessage);
  TrayAdapter tray(trayIcon, icons, dialog);
  SystemEnvironment environment;
  DialogClock clock(dialog);
  SessionRegistration session(dialog);
  SupportPageShell shell(dialog);
  MessageBoxes messages(dialog);
  DebuggerOutput diagnostics;
  wmi::WmiConnection connection(diagnostics);
  WmiFirmware firmware(connection);
  CaptureBinding capture(dialog);
  ModeFile modeFile;
  TesselController controller(
      TesselPorts{icons, environment, clock, session, shell, firmware, tray, capture, messages, modeFile, diagnostics});
  dialog.Attach(controller, icons);
  dialog.DoModal(owner);
}  // the tray icon object removes the icon here

void RunTessel() {
  // A presence marker for this session; the handle is never closed and goes with the process.
  ::CreateMutexW(nullptr, TRUE, L"TESSEL");
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return;

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&controls);
  // The program keeps no settings in the registry, so there is no registry key to choose.

  winui::Window owner;  // never visible; the parent of the main dialog
  if (!owner.Create(kOwnerWindowClass, L"", WS_POPUP, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    nullptr)) {
    return;
  }
  RunMainDialog(owner.hwnd());
}

}  // namespace
}  // namespace tessel

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  tessel::RunTessel();
  return 0;
}
