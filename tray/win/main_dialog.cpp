#include "tray/win/main_dialog.h"

#include <wtsapi32.h>

#include "resources/resource_ids.h"
#include "tray/end_requests.h"

namespace tessel {
namespace {

static_assert(kMessageClose == WM_CLOSE && kMessageQueryEndSession == WM_QUERYENDSESSION &&
              kMessageEndSession == WM_ENDSESSION);
static_assert(kEndSessionCloseApp == ENDSESSION_CLOSEAPP && kEndSessionCritical == ENDSESSION_CRITICAL &&
              kEndSessionLogoff == ENDSESSION_LOGOFF);

}  // namespace

MainDialog::MainDialog(UINT keyEvent) : Dialog(IDD_TESSEL_DIALOG), m_uKeyEvent(keyEvent) {}

void MainDialog::Attach(TesselController& controller, const DialogIcons& icons) {
  m_pController = &controller;
  m_pIcons = &icons;
}

BOOL MainDialog::OnInitDialog() { return m_pController->OnInitDialog(); }

// No key ends the program: after a menu choice this hidden dialog keeps the focus, and the dialog
// manager turns the user's next Enter into IDOK and Esc into IDCANCEL. Only the end requests end it;
// a close reaches OnEndRequest before the dialog manager could turn it into IDCANCEL.
void MainDialog::OnOK() {}

void MainDialog::OnCancel() {}

LRESULT MainDialog::OnEndRequest(UINT message, WPARAM wParam, LPARAM lParam) {
  const EndReaction reaction = ReactToEndRequest(message, wParam, lParam);
  switch (reaction.step) {
    case EndStep::EndProgram:
      // The library is closed and the icon gone when the sender's call returns; the modal loop then ends.
      m_pController->OnEnd();
      EndDialog(IDCANCEL);
      break;
    case EndStep::Release:
      m_pController->OnEnd();
      break;
    case EndStep::Answer:
    case EndStep::None:
      break;
  }
  return static_cast<LRESULT>(reaction.answer);
}

bool MainDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (IsEndRequest(message)) {
    // Handled here rather than through the dialog manager's posted Cancel.
    result = OnEndRequest(message, wParam, lParam);
    return true;
  }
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
    case WM_DESTROY:
      // Destroyed by any route (with its owner, or by itself): the end runs if it has not.
      m_pController->OnEnd();
      return false;
    case WM_SETTINGCHANGE:
      // A Group Policy refresh names the area "Policy"; the tray's own window handles the work area.
      m_pController->OnSettingChange(lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"");
      return false;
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
