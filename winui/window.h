// Window base: stores `this` at creation and sends every message to one virtual procedure.
#pragma once

#include <windows.h>

namespace winui {

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  // Registers `className` once per process (a failure because it exists is fine) and creates the window.
  bool Create(const wchar_t* className, const wchar_t* title, DWORD style, DWORD exStyle, int x, int y, int width,
              int height, HWND parent, UINT classStyle = 0);
  void Destroy();

  [[nodiscard]] HWND hwnd() const noexcept { return m_hwnd; }

 protected:
  // One place per window class where its messages are handled; the default is DefWindowProcW.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  HWND m_hwnd = nullptr;
};

}  // namespace winui
