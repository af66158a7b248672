/*
 * Runs a template dialog by passing the object's address as the creation parameter and routing the
 * window's messages to HandleMessage. WM_INITDIALOG stores that address in DWLP_USER and the
 * handle in m_hwnd; WM_NCDESTROY clears both. m_modal, set before creation, decides how EndDialog
 * closes the window.
 */
#include "winui/dialog.h"

namespace winui {
namespace {

// Messages whose answer is the dialog procedure's own return value; every other answer goes through
// DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
  switch (message) {
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_QUERYDRAGICON:
    case WM_VKEYTOITEM:
      return true;
    default:
      return false;
  }
}

}  // namespace

INT_PTR Dialog::DoModal(HWND parent) {
  m_modal = true;
  const HINSTANCE instance = m_resources != nullptr ? m_resources : ::GetModuleHandleW(nullptr);
  return ::DialogBoxParamW(instance, MAKEINTRESOURCEW(m_templateId), parent, &Dialog::StaticDialogProc,
                           reinterpret_cast<LPARAM>(this));
}

bool Dialog::CreateModeless(HWND parent) {
  m_modal = false;
  const HINSTANCE instance = m_resources != nullptr ? m_resources : ::GetModuleHandleW(nullptr);
  return ::CreateDialogParamW(instance, MAKEINTRESOURCEW(m_templateId), parent, &Dialog::StaticDialogProc,
                              reinterpret_cast<LPARAM>(this)) != nullptr;
}

void Dialog::EndDialog(INT_PTR result) {
  if (m_hwnd == nullptr) return;
  // DialogBoxParamW returns only after ::EndDialog, which hands it the result; a modeless dialog
  // has no such waiting call, so its result is dropped.
  if (m_modal) {
    ::EndDialog(m_hwnd, result);
  } else {
    ::DestroyWindow(m_hwnd);
  }
}

void Dialog::OnOK() { EndDialog(IDOK); }
void Dialog::OnCancel() { EndDialog(IDCANCEL); }

bool Dialog::HandleMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/, LRESULT& result) {
  // BN_CLICKED is 0, so menu commands and the dialog manager's own IDCANCEL pass this test too.
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      OnOK();
      result = 0;
      return true;
    }
    if (LOWORD(wParam) == IDCANCEL) {  // also WM_CLOSE, which the dialog manager turns into IDCANCEL
      OnCancel();
      result = 0;
      return true;
    }
  }
  return false;
}

INT_PTR CALLBACK Dialog::StaticDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  auto* self = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    self->m_hwnd = hwnd;
    ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    return self->OnInitDialog();
  }
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while DWLP_USER is still zero, and
  // get the default handling.
  if (self == nullptr) return FALSE;
  LRESULT result = 0;
  const bool handled = self->HandleMessage(message, wParam, lParam, result);
  // Cleared after HandleMessage, so a derived class can still use hwnd() while it handles
  // WM_NCDESTROY.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    self->m_hwnd = nullptr;
  }
  if (!handled) return FALSE;
  // For WM_CTLCOLORSTATIC, for example, the result is the brush itself, which a plain TRUE would
  // lose.
  if (AnswersDirectly(message)) return static_cast<INT_PTR>(result);
  ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
  return TRUE;
}

}  // namespace winui
