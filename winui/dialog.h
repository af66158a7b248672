// Dialogs from templates, modal or modeless, with `this` stored at WM_INITDIALOG.
#pragma once

#include <windows.h>

namespace winui {

class Dialog {
 public:
  explicit Dialog(UINT templateId, HINSTANCE resources = nullptr) : m_templateId(templateId), m_resources(resources) {}
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;
  virtual ~Dialog() = default;

  INT_PTR DoModal(HWND parent);
  bool CreateModeless(HWND parent);
  void EndDialog(INT_PTR result);

  [[nodiscard]] HWND hwnd() const noexcept { return m_hwnd; }

 protected:
  // Returns TRUE to let the system set the focus.
  virtual BOOL OnInitDialog() { return TRUE; }
  // Returns true when the message was handled; `result` is then the answer (through DWLP_MSGRESULT, or
  // as the procedure's return value for the few messages that take it so, WM_QUERYDRAGICON among them).
  virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // IDOK and IDCANCEL end a modal dialog, as the class library's dialogs do.
  virtual void OnOK();
  virtual void OnCancel();

 private:
  static INT_PTR CALLBACK StaticDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  UINT m_templateId;
  HINSTANCE m_resources;
  HWND m_hwnd = nullptr;
  bool m_modal = false;
};

}  // namespace winui
