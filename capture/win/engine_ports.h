// The action engine's Win32 ports: key strokes by keybd_event and timers on the capture window.
#pragma once

#include "capture/capture_library.h"

namespace huxel {

// keybd_event with the key's own scan code and, for an E0 key, KEYEVENTF_EXTENDEDKEY
// (capture/key_scan_codes.h); every call yields right after.
class KeyboardOutput final : public KeyOutputPort {
 public:
  void KeybdEvent(std::uint8_t vk, bool keyUp) override;
};

// Timers on the library's capture window, with timer procedures that find the engine through the
// window. Without a window there is no timer: SetTimer with a null window would make a thread timer
// with another id.
class CaptureWindowTimers final : public TimerPort {
 public:
  // The library must outlive the timers.
  explicit CaptureWindowTimers(const CaptureLibrary& library) : m_library(library) {}
  std::uintptr_t SetTimer(unsigned id, unsigned periodMs) override;
  void KillTimer(unsigned id) override;

 private:
  const CaptureLibrary& m_library;
};

}  // namespace huxel
