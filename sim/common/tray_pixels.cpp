/*
 * Reads Wine's tray from the screen and asks its shell about single icons. ShownTrayIcons walks
 * the visible icon windows and has ReadIcon copy each one's screen area into a canvas and count
 * its red pixels; CrossedOutTrayIcons only judges those counts. The shell queries take a separate
 * path through AskShell and touch no pixels, so they also work for an icon that is not on the
 * screen.
 */
#include "sim/common/tray_pixels.h"

#include <shellapi.h>

#include <cstdint>

#include "sim/common/dib_canvas.h"

namespace tessel::testing {
namespace {

bool AskShell(DWORD message, HWND window, UINT id) {
  // uFlags stays 0, so NIM_MODIFY names the icon without changing anything about it.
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
  // An icon without an area, or one that cannot be copied, is still returned, with both counts 0.
  ShownTrayIcon shown{icon, 0, 0};
  RECT rect{};
  ::GetWindowRect(icon, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return shown;
  const DibCanvas canvas(width, height);
  if (!canvas.ok() || !canvas.CopyScreen(rect.left, rect.top)) return shown;
  shown.pixels = width * height;
  for (int i = 0; i < shown.pixels; ++i) {
    const std::uint32_t pixel = canvas.pixels()[i];
    // Pixel 0x00E01E1E gives E0, 1E and 1E for the shifts 16, 8 and 0, so it counts as red.
    const auto byte = [pixel](int shift) { return static_cast<std::uint8_t>(pixel >> shift); };
    if (IsStrongRed(byte(16), byte(8), byte(0))) ++shown.redPixels;
  }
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
