/*
 * Copies the screen, or a rectangle of it, through GDI into a bitmap file, and finds and reads
 * tooltip windows of other programs. SaveScreen clips the area, copies the pixels into a memory
 * bitmap, then writes headers and pixels in one pass. The tooltip functions share one search,
 * which tells balloons from plain tooltips by a style bit. Nothing is kept between calls.
 */
#include "sim/player/win/screen_picture.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "sim/common/win_process.h"

namespace scenario::wine {

bool SaveScreen(const std::wstring& path, const std::optional<RECT>& area) {
  RECT screenArea{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  RECT part = screenArea;
  // The area is cut to the screen: on 1024x768, (-12, 700)-(200, 780) becomes (0, 700)-(200, 768).
  // An area wholly outside returns before any GDI object exists, so nothing needs releasing.
  if (area && !::IntersectRect(&part, &screenArea, &*area)) return false;
  const int width = part.right - part.left;
  const int height = part.bottom - part.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = height;  // bottom-up, as the file keeps it
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 24;
  format.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP picture = ::CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = picture != nullptr;
  if (ok) {
    // The old bitmap goes back into the context after the copy, because a bitmap still selected
    // there cannot be deleted below.
    const HGDIOBJ previous = ::SelectObject(memory, picture);
    ok = ::BitBlt(memory, 0, 0, width, height, screen, part.left, part.top, SRCCOPY | CAPTUREBLT) != FALSE;
    ::SelectObject(memory, previous);
  }
  if (ok) {
    // Bitmap rows are padded to four bytes: a width of 5 needs 15 bytes and takes 16.
    const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
    const DWORD size = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    header.bfOffBits = sizeof(header) + sizeof(format.bmiHeader);
    header.bfSize = header.bfOffBits + size;
    std::FILE* file = ::_wfopen(path.c_str(), L"wb");
    ok = file != nullptr;
    if (ok) {
      ok = std::fwrite(&header, sizeof(header), 1, file) == 1 &&
           std::fwrite(&format.bmiHeader, sizeof(format.bmiHeader), 1, file) == 1 &&
           std::fwrite(bits, size, 1, file) == 1;
      // fclose comes first in the condition so that the file is closed after a failed write too;
      // its own result counts because buffered data may fail only then.
      ok = std::fclose(file) == 0 && ok;
    }
  }
  if (picture != nullptr) ::DeleteObject(picture);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return ok;
}

bool BalloonShown() { return ShownTooltip(true) != nullptr; }

HWND ShownTooltip(bool balloon) {
  HWND window = nullptr;
  // Passing the last window found resumes the search behind it, so hidden tooltips and those of
  // the other kind are skipped.
  while ((window = ::FindWindowExW(nullptr, window, L"tooltips_class32", nullptr)) != nullptr) {
    const bool isBalloon = (::GetWindowLongW(window, GWL_STYLE) & 0x40 /* TTS_BALLOON */) != 0;
    if (::IsWindowVisible(window) && isBalloon == balloon) return window;
  }
  return nullptr;
}

std::string TooltipText(HWND tooltip) {
  // WM_GETTEXT is carried across processes; a tooltip answers the text it shows.
  std::wstring text(128, L'\0');
  DWORD_PTR length = 0;
  if (::SendMessageTimeoutW(tooltip, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                            2000, &length) == 0) {
    return {};
  }
  text.resize(std::min<std::size_t>(length, text.size()));
  return tessel::testing::Utf8(text);
}

}  // namespace scenario::wine
