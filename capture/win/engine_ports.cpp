#include "capture/win/engine_ports.h"

#include <windows.h>

#include "capture/key_scan_codes.h"
#include "capture/win/capture_window.h"
#include "capture/win/window_handles.h"

namespace huxel {
namespace {

void CALLBACK VolumeTimerProc(HWND hwnd, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) noexcept {
  if (CaptureLibrary* library = LibraryOfWindow(hwnd)) library->Engine().VolumeRepeatProc();
}
void CALLBACK LongPressTimerProc(HWND hwnd, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) noexcept {
  if (CaptureLibrary* library = LibraryOfWindow(hwnd)) library->Engine().LongPressProc();
}

// The layout of the window that gets the stroke: the letter of Control+Shift+F is where that window's
// layout puts it. This thread's own layout when no window has the focus.
HKL TargetLayout() {
  const HWND foreground = ::GetForegroundWindow();
  return ::GetKeyboardLayout(foreground != nullptr ? ::GetWindowThreadProcessId(foreground, nullptr) : 0);
}

}  // namespace

void KeyboardOutput::KeybdEvent(std::uint8_t vk, bool keyUp) {
  const std::uint16_t layoutAnswer =
      DependsOnLayout(vk) ? static_cast<std::uint16_t>(::MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC_EX, TargetLayout())) : 0;
  const KeyScanCode scan = ScanCodeOf(vk, layoutAnswer);
  DWORD flags = keyUp ? KEYEVENTF_KEYUP : 0;
  if (scan.extended) flags |= KEYEVENTF_EXTENDEDKEY;
  ::keybd_event(vk, scan.code, flags, 0);
  ::Sleep(0);
}

std::uintptr_t CaptureWindowTimers::SetTimer(unsigned id, unsigned periodMs) {
  const HWND window = AsHwnd(m_library.CaptureWindow());
  if (window == nullptr) return 0;
  return ::SetTimer(window, id, periodMs, id == kVolumeRepeatTimer ? &VolumeTimerProc : &LongPressTimerProc);
}

void CaptureWindowTimers::KillTimer(unsigned id) {
  if (const HWND window = AsHwnd(m_library.CaptureWindow())) ::KillTimer(window, id);
}

}  // namespace huxel
