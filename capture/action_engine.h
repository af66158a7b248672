// The action engine: decodes each driver record into top-row key events and carries them out by the
// function-key mode (strokes, volume auto-repeat, long press of previous/next track), reporting every
// event to the host. Runs on the capture window's thread; only the mode is read by another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "capture/capture_ids.h"
#include "capture/capture_ports.h"
#include "capture/driver_protocol.h"
#include "capture/key_decoder.h"
#include "capture/mode_tables.h"
#include "contract/huxel_contract.h"
#include "monitor/monitor_ports.h"

namespace huxel {

// Key descriptor: a virtual-key code in bits 0-7 and modifier bits; 0 strokes nothing.
inline constexpr std::uint32_t KEY_DESCRIPTOR_SHIFT = 0x100;
inline constexpr std::uint32_t KEY_DESCRIPTOR_CONTROL = 0x200;
inline constexpr std::uint32_t KEY_DESCRIPTOR_ALT = 0x400;
inline constexpr std::uint32_t KEY_DESCRIPTOR_WIN = 0x800;

// The countdown of the volume repeat: the first repeated stroke comes on the 20th tick.
inline constexpr std::int32_t kVolumeRepeatFirstTicks = 20;

class ActionEngine {
 public:
  ActionEngine(KeyOutputPort& keys, TimerPort& timers, HostNotifier& host);
  ActionEngine(const ActionEngine&) = delete;
  ActionEngine& operator=(const ActionEngine&) = delete;
  ~ActionEngine() = default;

  // The monitor while it exists; null for none.
  void SetMonitor(MonitorSink* monitor) { m_pMonitor = monitor; }

  void SetMode(std::int32_t mode);
  std::int32_t Mode() const { return m_mode.load(); }

  void DispatchKeyRecord(RecordSpan record);

  // Timer procedures of kVolumeRepeatTimer and kLongPressTimer.
  void VolumeRepeatProc();
  void LongPressProc();

  void PostKeyEvent(std::uint8_t code, std::uint8_t state);
  void TapKey(std::uint8_t vk);
  void SendKeyDescriptor(std::uint32_t descriptor);

  const HeldKeys& Held() const { return m_held; }

 private:
  void Act(const KeyAction& action, std::uint8_t state);
  void StartVolumeRepeat(bool up);
  void StopVolumeRepeat();
  void StartLongPress(std::uint8_t mediaVk);
  void EndLongPress(std::uint8_t shortPressCode, std::uint8_t longPressCode);
  void CancelLongPress();

  KeyOutputPort& m_keys;
  TimerPort& m_timers;
  HostNotifier& m_host;
  MonitorSink* m_pMonitor = nullptr;
  std::atomic<std::int32_t> m_mode{MODE_SPECIAL};
  HeldKeys m_held;

  std::uintptr_t m_volumeTimer = 0;  // SetTimer's result; 0 = not running
  std::int32_t m_volumeCountdown = 0;
  bool m_bVolumeUp = false;

  std::uintptr_t m_longPressTimer = 0;  // SetTimer's result; 0 = not running
  std::uint32_t m_pendingDescriptor = 0;
};

}  // namespace huxel
