// The main dialog's three icons: its own window icon and the two tray images of the modes.
#pragma once

#include <windows.h>

#include "tray/ports.h"
#include "winui/dialog.h"
#include "winui/unique_handle.h"

namespace tessel {

// Icon `id` of `module` at `size` pixels square: the image drawn for that size when the icon has one.
winui::unique_icon LoadTrayImage(HMODULE module, int id, int size);

// What a minimised window shows: the icon background erased (WM_ICONERASEBKGND), then `icon` at the
// system's icon size, centred in the client area.
void PaintMinimizedIcon(HWND window, HDC dc, HICON icon);

// The icon messages of a dialog, as the framework's dialog template answers them: WM_PAINT while the
// window is minimised paints `icon` (any other paint is left to the dialog), WM_QUERYDRAGICON answers
// `icon`. True when the message was handled, with its answer in `result`.
bool HandleDialogIconMessage(HWND dialog, HICON icon, UINT message, LRESULT& result);

class DialogIcons final : public WindowIconPort {
 public:
  // Loads icons 129 (twice: window and special mode) and 130 from the program's resources at the
  // small-icon size of the system, which is what the notification area shows.
  explicit DialogIcons(const winui::Dialog& window);

  void SetWindowIcons() override;

  [[nodiscard]] HICON For(TrayImage image) const;
  [[nodiscard]] HICON MainIcon() const { return m_hIcon.get(); }

 private:
  const winui::Dialog& m_window;
  winui::unique_icon m_hIcon;
  winui::unique_icon m_hIconSpecial;
  winui::unique_icon m_hIconStandard;
};

}  // namespace tessel
