#include "tray/win/tessel_app.h"

#include <commctrl.h>

#include "tray/win/main_dialog.h"
#include "tray/win/tessel_messages.h"
#include "winui/window.h"

namespace tessel {

namespace {
CTesselApp theApp;
}

BOOL CTesselApp::InitInstance() {
  // A presence marker for this session; the handle is never closed and goes with the process.
  ::CreateMutexW(nullptr, TRUE, L"TESSEL");
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return FALSE;

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&controls);
  // The program keeps no settings in the registry, so there is no registry key to choose.

  static winui::Window owner;  // never visible; the parent of the main dialog
  if (owner.hwnd() == nullptr && !owner.Create(kOwnerWindowClass, L"", WS_POPUP, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr)) {
    return FALSE;
  }
  {
    MainDialog dialog;
    dialog.DoModal(owner.hwnd());
  }  // the dialog's tray member removes the icon here
  return FALSE;
}

}  // namespace tessel

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
  if (auto* app = winui::App::Current()) app->InitInstance();
  return 0;
}
