#include "tray/win/main_dialog.h"

#include <wtsapi32.h>

#include "resources/resource_ids.h"
#include "tray/win/tessel_messages.h"

namespace tessel {

MainDialog::MainDialog() : Dialog(IDD_TESSEL_DIALOG) {}

void MainDialog::Attach(TesselController& controller, const DialogIcons& icons) {
  m_pController = &controller;
  m_pIcons = &icons;
}

BOOL MainDialog::OnInitDialog() { return m_pController->OnInitDialog(); }

bool MainDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_WINDOWPOSCHANGING:
      // The template is visible by style and the dialog manager shows it: every attempt is removed here.
      reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
      return false;
    case WM_PAINT:
    case WM_QUERYDRAGICON:
      if (HandleDialogIconMessage(hwnd(), m_pIcons->MainIcon(), message, result)) return true;
      break;
    case WM_COMMAND:
      if (m_pController->OnCommand(LOWORD(wParam))) return true;
      break;
    case WM_WTSSESSION_CHANGE:
      m_pController->OnSessionChange(wParam);
      return false;  // then default processing
    case WM_TIMER:
      m_pController->OnTimer(wParam);
      return false;
    default:
      if (message == KeyEventMessage) {
        result = m_pController->OnKeyEvent(wParam, lParam);
        return true;
      }
      break;
  }
  return Dialog::HandleMessage(message, wParam, lParam, result);
}

}  // namespace tessel
