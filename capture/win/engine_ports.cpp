#include "capture/win/engine_ports.h"

#include <windows.h>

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

}  // namespace

void KeyboardOutput::KeybdEvent(std::uint8_t vk, bool keyUp) {
  ::keybd_event(vk, vk, keyUp ? KEYEVENTF_KEYUP : 0, 0);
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
