#include "tray/win/owner_window.h"

#include "tray/end_requests.h"
#include "tray/win/tessel_messages.h"

namespace tessel {

bool OwnerWindow::Create() {
  return winui::Window::Create(kOwnerWindowClass, L"", WS_POPUP, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr);
}

LRESULT OwnerWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsEndRequest(message)) {
    if (m_pRoute != nullptr) return m_pRoute->OnEndRequest(message, wParam, lParam);
    // Without a dialog the program is starting or already past its end, which destroys this window.
    if (message == WM_CLOSE) return 0;
  }
  return Window::WindowProc(message, wParam, lParam);
}

}  // namespace tessel
