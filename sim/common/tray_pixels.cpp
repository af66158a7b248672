#include "sim/common/tray_pixels.h"

#include <shellapi.h>

#include <cstdint>

namespace tessel::testing {
namespace {

bool AskShell(DWORD message, HWND window, UINT id) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = id;
  return ::Shell_NotifyIconW(message, &data) != FALSE;
}

// Icon 130's stroke is (E0, 1E, 1E); the light and blue parts of both icons are far from it.
bool IsStrongRed(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return red > 0xC0 && green < 0x40 && blue < 0x40;
}

ShownTrayIcon ReadIcon(HWND icon) {
  ShownTrayIcon shown{icon, 0, 0};
  RECT rect{};
  ::GetWindowRect(icon, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return shown;
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    if (::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE) {
      const auto* pixel = static_cast<const std::uint8_t*>(bits);  // blue, green, red, unused
      shown.pixels = width * height;
      for (int i = 0; i < shown.pixels; ++i, pixel += 4) {
        if (IsStrongRed(pixel[2], pixel[1], pixel[0])) ++shown.redPixels;
      }
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
  }
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return shown;
}

}  // namespace

std::vector<ShownTrayIcon> ShownTrayIcons() {
  std::vector<ShownTrayIcon> icons;
  const HWND tray = ::FindWindowW(L"__winex11_standalone_tray", nullptr);
  if (tray == nullptr || ::IsWindowVisible(tray) == FALSE) return icons;
  for (HWND icon = ::FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr); icon != nullptr;
       icon = ::FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr)) {
    if (::IsWindowVisible(icon) != FALSE) icons.push_back(ReadIcon(icon));
  }
  return icons;
}

int CrossedOutTrayIcons() {
  int count = 0;
  // A handful of red pixels is the stroke, not a stray edge.
  for (const auto& icon : ShownTrayIcons()) count += icon.redPixels >= 8 ? 1 : 0;
  return count;
}

bool ShellHasIcon(HWND window, UINT id) { return AskShell(NIM_MODIFY, window, id); }

bool ShellForgetsIcon(HWND window, UINT id) { return AskShell(NIM_DELETE, window, id); }

}  // namespace tessel::testing
