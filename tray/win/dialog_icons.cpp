#include "tray/win/dialog_icons.h"

#include "resources/resource_ids.h"

namespace tessel {

winui::unique_icon LoadTrayImage(HMODULE module, int id, int size) {
  // Not shared: each handle is the dialog's own, destroyed with it.
  return winui::unique_icon(
      static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}

void PaintMinimizedIcon(HWND window, HDC dc, HICON icon) {
  ::SendMessageW(window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client{};
  ::GetClientRect(window, &client);
  const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  ::DrawIcon(dc, x, y, icon);
}

bool HandleDialogIconMessage(HWND dialog, HICON icon, UINT message, LRESULT& result) {
  if (message == WM_QUERYDRAGICON) {
    result = reinterpret_cast<LRESULT>(icon);
    return true;
  }
  if (message != WM_PAINT || ::IsIconic(dialog) == FALSE) return false;
  PAINTSTRUCT paint{};
  const HDC dc = ::BeginPaint(dialog, &paint);
  PaintMinimizedIcon(dialog, dc, icon);
  ::EndPaint(dialog, &paint);
  result = 0;
  return true;
}

namespace {

winui::unique_icon LoadSmallIcon(int id) {
  return LoadTrayImage(::GetModuleHandleW(nullptr), id, ::GetSystemMetrics(SM_CXSMICON));
}

}  // namespace

DialogIcons::DialogIcons(const winui::Dialog& window)
    : m_window(window),
      m_hIcon(LoadSmallIcon(IDI_TESSEL_SPECIAL)),
      m_hIconSpecial(LoadSmallIcon(IDI_TESSEL_SPECIAL)),
      m_hIconStandard(LoadSmallIcon(IDI_TESSEL_STANDARD)) {}

void DialogIcons::SetWindowIcons() {
  ::SendMessageW(m_window.hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon.get()));
  ::SendMessageW(m_window.hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon.get()));
}

HICON DialogIcons::For(TrayImage image) const {
  switch (image) {
    case TrayImage::Special:
      return m_hIconSpecial.get();
    case TrayImage::Standard:
      return m_hIconStandard.get();
    case TrayImage::Main:
      break;
  }
  return m_hIcon.get();
}

}  // namespace tessel
