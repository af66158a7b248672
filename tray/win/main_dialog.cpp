#include "tray/win/main_dialog.h"

#include <wtsapi32.h>

#include "resources/resource_ids.h"

namespace tessel {

MainDialog::MainDialog(UINT keyEvent) : Dialog(IDD_TESSEL_DIALOG), m_uKeyEvent(keyEvent) {}

void MainDialog::Attach(TesselController& controller, const DialogIcons& icons) {
  m_pController = &controller;
  m_pIcons = &icons;
}

BOOL MainDialog::OnInitDialog() { return m_pController->OnInitDialog(); }

void MainDialog::OnCancel() {
  m_pController->OnEnd();
  Dialog::OnCancel();
}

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
    case WM_CLOSE:
      // Handled here rather than through the dialog manager's posted Cancel, so that the library is
      // closed and the icon gone when the sender's call returns.
      OnCancel();
      result = 0;
      return true;
    case WM_QUERYENDSESSION:
      result = TRUE;
      return true;
    case WM_ENDSESSION:
      // The process may be ended any time after this answer. The Restart Manager (an installer that
      // replaces the files) asks the program itself to close: it ends, as on WM_CLOSE.
      if (wParam != FALSE && (static_cast<DWORD>(lParam) & ENDSESSION_CLOSEAPP) != 0) {
        OnCancel();
      } else if (wParam != FALSE) {
        m_pController->OnEnd();
      }
      result = 0;
      return true;
    case WM_TIMER:
      m_pController->OnTimer(wParam);
      return false;
    default:
      if (message == m_uKeyEvent) {
        result = m_pController->OnKeyEvent(wParam, lParam);
        return true;
      }
      break;
  }
  return Dialog::HandleMessage(message, wParam, lParam, result);
}

}  // namespace tessel
