// A 32-bit top-down bitmap selected into a memory device context, for the tools and tests that read
// what was drawn: one word per pixel (blue, green, red, unused from the low byte), row by row from the top.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tessel::testing {

class DibCanvas {
 public:
  DibCanvas(int width, int height) : m_width(width), m_height(height), m_dc(::CreateCompatibleDC(nullptr)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    m_bitmap = ::CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
    if (m_bitmap != nullptr) m_previous = ::SelectObject(m_dc, m_bitmap);
  }
  ~DibCanvas() {
    if (m_bitmap != nullptr) {
      ::SelectObject(m_dc, m_previous);
      ::DeleteObject(m_bitmap);
    }
    ::DeleteDC(m_dc);
  }
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;

  [[nodiscard]] bool ok() const { return m_bitmap != nullptr; }
  [[nodiscard]] HDC dc() const { return m_dc; }
  // Read after GDI has finished drawing (GdiFlush).
  [[nodiscard]] const std::uint32_t* pixels() const { return static_cast<const std::uint32_t*>(m_bits); }

  // Fills the canvas with white.
  void Clear() const {
    const RECT all{0, 0, m_width, m_height};
    ::FillRect(m_dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  }
  // Copies the screen from `left`, `top` onto the whole canvas.
  [[nodiscard]] bool CopyScreen(int left, int top) const {
    const HDC screen = ::GetDC(nullptr);
    const bool copied = ::BitBlt(m_dc, 0, 0, m_width, m_height, screen, left, top, SRCCOPY) != FALSE;
    ::ReleaseDC(nullptr, screen);
    ::GdiFlush();
    return copied;
  }

 private:
  int m_width, m_height;
  HDC m_dc;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_previous = nullptr;
  void* m_bits = nullptr;
};

}  // namespace tessel::testing
