#include "tray/win/main_dialog.h"

#include <wtsapi32.h>

#include "resources/resource_ids.h"
#include "tray/win/tessel_messages.h"

namespace tessel {

MainDialog::MainDialog()
    : Dialog(IDD_TESSEL_DIALOG),
      m_icons(*this),
      m_tray(m_TrayIcon, m_icons, *this),
      m_clock(*this),
      m_session(*this),
      m_shell(*this),
      m_messages(*this),
      m_capture(*this),
      m_logic(TesselPorts{m_icons, m_environment, m_clock, m_session, m_shell, m_firmware, m_tray, m_capture,
                          m_messages, m_modeFile}) {}

BOOL MainDialog::OnInitDialog() { return m_logic.OnInitDialog(); }

bool MainDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_WINDOWPOSCHANGING:
      // The template is visible by style and the dialog manager shows it: every attempt is removed here.
      reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
      return false;
    case WM_PAINT:
    case WM_QUERYDRAGICON:
      if (HandleDialogIconMessage(hwnd(), m_icons.MainIcon(), message, result)) return true;
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == ID_MODE_SPECIAL) {
        m_logic.OnSpecialMode();
        return true;
      }
      if (LOWORD(wParam) == ID_MODE_STANDARD) {
        m_logic.OnStandardMode();
        return true;
      }
      break;
    case WM_WTSSESSION_CHANGE:
      m_logic.OnSessionChange(wParam);
      return false;  // then default processing
    case WM_TIMER:
      m_logic.OnTimer(wParam);
      return false;
    default:
      if (message == KeyEventMessage) {
        result = m_logic.OnKeyEvent(wParam, lParam);
        return true;
      }
      break;
  }
  return Dialog::HandleMessage(message, wParam, lParam, result);
}

}  // namespace tessel
