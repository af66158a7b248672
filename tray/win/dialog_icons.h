// The main dialog's three icons: its own window icon and the two tray images of the modes, at the size
// of the notification area's small icons for the taskbar's scale.
#pragma once

#include <windows.h>

#include <vector>

#include "tray/icon_sizes.h"
#include "tray/ports.h"
#include "winui/dialog.h"
#include "winui/unique_handle.h"

namespace tessel {

// Icon `id` of `module` at `size` pixels square: the image drawn for that size when the icon has one.
winui::unique_icon LoadTrayImage(HMODULE module, int id, int size);

// Icon `id` of `module` as ChooseTrayIcon says for `dpi`: its own picture at the small-icon size, or the
// chosen picture scaled to it.
winui::unique_icon LoadTrayIcon(HMODULE module, int id, unsigned dpi);

// The DPI of the monitor that holds the taskbar, which is the scale the notification area draws its
// icons at; the system's DPI when there is no taskbar.
unsigned TaskbarDpi();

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
  // small-icon size for `dpi`, what the notification area shows.
  explicit DialogIcons(const winui::Dialog& window, unsigned dpi = TaskbarDpi());

  void SetWindowIcons() override;

  [[nodiscard]] HICON For(TrayImage image) const;
  [[nodiscard]] HICON MainIcon() const { return Current().main.get(); }
  [[nodiscard]] int Size() const { return Current().size; }

  // Makes the icons for `dpi` the current ones (loaded the first time their size is asked for) and
  // answers the current handle of the image that `shown` is, at whatever size; `shown` itself when it
  // is none of these icons. Every size loaded stays until the dialog's icons go: the shell and the
  // window may still hold a handle of an earlier size.
  HICON Rescale(HICON shown, unsigned dpi);

 private:
  struct IconSet {
    int size = 0;
    winui::unique_icon main;
    winui::unique_icon special;
    winui::unique_icon standard;
  };
  [[nodiscard]] const IconSet& Current() const { return m_sets[m_current]; }
  void MakeCurrent(unsigned dpi);

  const winui::Dialog& m_window;
  std::vector<IconSet> m_sets;
  std::size_t m_current = 0;
};

}  // namespace tessel
