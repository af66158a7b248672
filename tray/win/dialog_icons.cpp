/*
 * Loads the dialog's icons from the program's resources in sets, one set per pixel size, and hands
 * out or paints handles from them. The constructor and Rescale both go through MakeCurrent, which
 * finds or loads the set for a DPI and moves the index that For, MainIcon and Size read. Because
 * the constructor already loads a set, that index is valid for the object's whole life. The free
 * functions keep no state: they load a picture, find the taskbar's DPI and answer a dialog's icon
 * messages.
 */
#include "tray/win/dialog_icons.h"

#include <algorithm>

#include "resources/resource_ids.h"
#include "winui/system_functions.h"

namespace tessel {

static_assert(kMessageDpiChanged == WM_DPICHANGED && kMessageDisplayChange == WM_DISPLAYCHANGE);
static_assert(kDefaultDpi == USER_DEFAULT_SCREEN_DPI);

winui::unique_icon LoadTrayImage(HMODULE module, int id, int size) {
  // Not shared: each handle is the dialog's own, destroyed with it.
  return winui::unique_icon(
      static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}

winui::unique_icon LoadTrayIcon(HMODULE module, int id, unsigned dpi) {
  const TrayIconChoice choice = ChooseTrayIcon(dpi);
  if (choice.Exact()) return LoadTrayImage(module, id, choice.size);
  // The chosen picture by its own resource, scaled to the size: the system's choice for a size without
  // a picture may be the smaller neighbour, which enlarging smears.
  const HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_GROUP_ICON);
  auto* directory = group != nullptr ? static_cast<BYTE*>(::LockResource(::LoadResource(module, group))) : nullptr;
  const int frameId = directory != nullptr
                          ? ::LookupIconIdFromDirectoryEx(directory, TRUE, choice.frame, choice.frame, LR_DEFAULTCOLOR)
                          : 0;
  const HRSRC frame = frameId != 0 ? ::FindResourceW(module, MAKEINTRESOURCEW(frameId), RT_ICON) : nullptr;
  auto* bits = frame != nullptr ? static_cast<BYTE*>(::LockResource(::LoadResource(module, frame))) : nullptr;
  // A failed lookup at any step above leaves `bits` null and ends here, where LoadImageW picks and
  // scales a picture by itself.
  if (bits == nullptr) return LoadTrayImage(module, id, choice.size);
  constexpr DWORD kIconFormat = 0x00030000;
  return winui::unique_icon(::CreateIconFromResourceEx(bits, ::SizeofResource(module, frame), TRUE, kIconFormat,
                                                       choice.size, choice.size, LR_DEFAULTCOLOR));
}

unsigned TaskbarDpi() {
  // The taskbar's own window has the DPI of its monitor: the shell is per-monitor aware.
  const HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr);
  // Zero stands both for a missing taskbar and for a zero answer from WindowDpi; either way the
  // system's DPI is used.
  const unsigned dpi = taskbar != nullptr ? winui::WindowDpi(taskbar) : 0;
  return dpi != 0 ? dpi : winui::SystemDpi();
}

void PaintMinimizedIcon(HWND window, HDC dc, HICON icon) {
  ::SendMessageW(window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client{};
  ::GetClientRect(window, &client);
  // The added 1 rounds an odd remainder up: with a 32-pixel icon, a client width of 37 gives (37 -
  // 32 + 1) / 2 = 3, while 36 gives 5 / 2 = 2.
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
  // BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
  const HDC dc = ::BeginPaint(dialog, &paint);
  PaintMinimizedIcon(dialog, dc, icon);
  ::EndPaint(dialog, &paint);
  result = 0;
  return true;
}

DialogIcons::DialogIcons(const winui::Dialog& window, unsigned dpi) : m_window(window) { MakeCurrent(dpi); }

void DialogIcons::MakeCurrent(unsigned dpi) {
  // Sets are found by pixel size, not DPI, so two DPI values that lead to the same size share one
  // set.
  const int size = ChooseTrayIcon(dpi).size;
  const auto loaded =
      std::find_if(m_sets.begin(), m_sets.end(), [size](const IconSet& set) { return set.size == size; });
  if (loaded != m_sets.end()) {
    m_current = static_cast<std::size_t>(loaded - m_sets.begin());
    return;
  }
  const HMODULE program = ::GetModuleHandleW(nullptr);
  // The special icon is loaded twice so that the window's and the mode's images have different
  // handles, which Rescale needs to tell them apart.
  m_sets.push_back({size, LoadTrayIcon(program, IDI_TESSEL_SPECIAL, dpi),
                    LoadTrayIcon(program, IDI_TESSEL_SPECIAL, dpi), LoadTrayIcon(program, IDI_TESSEL_STANDARD, dpi)});
  m_current = m_sets.size() - 1;
}

void DialogIcons::SetWindowIcons() {
  ::SendMessageW(m_window.hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(MainIcon()));
  ::SendMessageW(m_window.hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(MainIcon()));
}

HICON DialogIcons::For(TrayImage image) const {
  switch (image) {
    case TrayImage::Special:
      return Current().special.get();
    case TrayImage::Standard:
      return Current().standard.get();
    case TrayImage::Main:
      break;
  }
  return MainIcon();
}

HICON DialogIcons::Rescale(HICON shown, unsigned dpi) {
  // The new set becomes current first, so For answers from it, while the loop searches the sets of
  // all sizes. With sizes 16 and 24 loaded and 24 current, the special handle of 16 yields the
  // special handle of 24.
  MakeCurrent(dpi);
  for (const IconSet& set : m_sets) {
    if (shown == set.main.get()) return For(TrayImage::Main);
    if (shown == set.special.get()) return For(TrayImage::Special);
    if (shown == set.standard.get()) return For(TrayImage::Standard);
  }
  return shown;
}

}  // namespace tessel
