/*
 * Ties a Win32 window to a Window object. Create passes the object's address, StaticWndProc stores
 * it at WM_NCCREATE and sends messages to the virtual WindowProc until WM_NCDESTROY clears the
 * link on both sides.
 */
#include "winui/window.h"

namespace winui {

// The derived part is already gone here, so messages sent by this call reach Window::WindowProc; a
// class that must handle its own WM_DESTROY has to call Destroy() earlier.
Window::~Window() { Destroy(); }

bool Window::Create(const wchar_t* className, const wchar_t* title, DWORD style, DWORD exStyle, int x, int y, int width,
                    int height, HWND parent, UINT classStyle) {
  if (m_hwnd != nullptr) return true;
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = classStyle;
  wc.lpfnWndProc = &Window::StaticWndProc;
  wc.hInstance = instance;
  wc.lpszClassName = className;
  ::RegisterClassExW(&wc);  // fails harmlessly when the class exists from an earlier window
  return ::CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, nullptr, instance, this) !=
         nullptr;
}

void Window::Destroy() {
  if (m_hwnd != nullptr) ::DestroyWindow(m_hwnd);
}

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(m_hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Window::StaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    // Set before CreateWindowExW returns, because WindowProc already needs the handle for messages
    // sent during creation.
    self->m_hwnd = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // WM_GETMINMAXINFO, for one, can arrive before WM_NCCREATE, when no object is stored yet.
  if (self == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  const LRESULT result = self->WindowProc(message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->m_hwnd = nullptr;
  }
  return result;
}

}  // namespace winui
