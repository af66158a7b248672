// The narrow interfaces through which the action engine acts on the world. The Win32 adapters live in
// capture/win; the tests and the scenario player use recording fakes. The monitor's own ports are the
// monitor's (monitor/monitor_ports.h).
#pragma once

#include <cstdint>

namespace huxel {

// One keybd_event of virtual key `vk` with the key's scan code (capture/key_scan_codes.h), up or down.
// The adapter yields (Sleep(0)) after each.
class KeyOutputPort {
 public:
  virtual ~KeyOutputPort() = default;
  virtual void KeybdEvent(std::uint8_t vk, bool keyUp) = 0;
};

// Timers on the capture window. When timer `id` fires, the adapter calls the engine's procedure for it
// (VolumeRepeatProc for kVolumeRepeatTimer, LongPressProc for kLongPressTimer). Setting an id that runs
// replaces it. SetTimer returns 0 on failure.
class TimerPort {
 public:
  virtual ~TimerPort() = default;
  virtual std::uintptr_t SetTimer(unsigned id, unsigned periodMs) = 0;
  virtual void KillTimer(unsigned id) = 0;
};

// The key-event message to the keyboard parent window.
class HostNotifier {
 public:
  virtual ~HostNotifier() = default;
  virtual bool HasParent() const = 0;
  virtual void Post(std::uint8_t code, std::uint8_t state) = 0;
};

}  // namespace huxel
