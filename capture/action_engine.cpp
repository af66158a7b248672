#include "capture/action_engine.h"

#include <array>

namespace huxel {
namespace {

// Modifier bits and their keys, in the order they are pressed and released.
struct ModifierKey {
  std::uint32_t bit;
  std::uint8_t vk;
};
constexpr std::array<ModifierKey, 4> kModifierKeys{{
    {KEY_DESCRIPTOR_WIN, vk::kLWin},
    {KEY_DESCRIPTOR_SHIFT, vk::kShift},
    {KEY_DESCRIPTOR_CONTROL, vk::kControl},
    {KEY_DESCRIPTOR_ALT, vk::kMenu},
}};

// What a held previous/next key strokes after 450 ms: Control+Shift+B or Control+Shift+F.
constexpr std::uint32_t kLongPressPrevStroke = KEY_DESCRIPTOR_SHIFT | KEY_DESCRIPTOR_CONTROL | vk::kLetterB;
constexpr std::uint32_t kLongPressNextStroke = KEY_DESCRIPTOR_SHIFT | KEY_DESCRIPTOR_CONTROL | vk::kLetterF;

// Short-press and long-press codes of keys 10 and 12.
constexpr std::uint8_t kPrevShortCode = 0x43;
constexpr std::uint8_t kNextShortCode = 0x45;

const ModeTable* TableOf(std::int32_t mode) {
  if (mode == MODE_SPECIAL) return &kSpecialModeTable;
  if (mode == MODE_STANDARD) return &kStandardModeTable;
  return nullptr;  // MODE_RELEASED and any other value: decode, act on nothing
}

}  // namespace

ActionEngine::ActionEngine(KeyOutputPort& keys, TimerPort& timers, HostNotifier& host)
    : m_keys(keys), m_timers(timers), m_host(host) {}

void ActionEngine::SetMode(std::int32_t mode) {
  if (m_mode.exchange(mode) == mode) return;
  // A real change stops the volume repeat and cancels a pending long press. A release is handled by
  // the table of the mode in force when it comes, and no other mode's table ends what the press
  // started: a volume key held across a switch from the tray would ramp the volume until some later
  // special-mode release of key 8 or 9, and a pending long press would stroke Control+Shift+F or B for
  // a key already let go. Both end silently (the long press was not reported yet); the held-key flags
  // stay, so the release is still reported, under the new mode. Setting the mode in force again (as a
  // resume does) changes nothing.
  StopVolumeRepeat();
  CancelLongPress();
}

void ActionEngine::DispatchKeyRecord(RecordSpan record) {
  const CaptureRecordView view = ViewCaptureRecord(record);
  if (m_pMonitor != nullptr) m_pMonitor->AddRawKeyRow(view.report, m_mode.load());
  KeyEvent event{};
  while (DecodeNextKeyEvent(m_held, view.reportKind, view.report, view.reportLength, event)) {
    const ModeTable* table = TableOf(m_mode.load());
    if (table == nullptr) continue;
    const std::size_t row = ModeTableRow(event.code);
    if (row < table->size()) Act((*table)[row], event.state);
  }
}

void ActionEngine::Act(const KeyAction& action, std::uint8_t state) {
  if (state == KEY_STATE_PRESS) {
    switch (action.onPress) {
      case PressAction::kNothing:
        break;
      case PressAction::kTap:
        TapKey(action.tapVk);
        break;
      case PressAction::kStartVolumeDown:
        StartVolumeRepeat(false);
        break;
      case PressAction::kStartVolumeUp:
        StartVolumeRepeat(true);
        break;
      case PressAction::kStartLongPressPrev:
        StartLongPress(vk::kMediaPrevTrack);
        break;
      case PressAction::kStartLongPressNext:
        StartLongPress(vk::kMediaNextTrack);
        break;
    }
  } else {
    switch (action.onRelease) {
      case ReleaseAction::kNothing:
        break;
      case ReleaseAction::kStopVolume:
        StopVolumeRepeat();
        break;
      case ReleaseAction::kEndLongPressPrev:
        EndLongPress(kPrevShortCode, KEY_CODE_LONG_PREV);
        break;
      case ReleaseAction::kEndLongPressNext:
        EndLongPress(kNextShortCode, KEY_CODE_LONG_NEXT);
        break;
    }
  }
  if (action.reportAs != kReportedByLongPress) PostKeyEvent(action.reportAs, state);
}

void ActionEngine::StartVolumeRepeat(bool up) {
  TapKey(up ? vk::kVolumeUp : vk::kVolumeDown);
  m_bVolumeUp = up;
  m_volumeCountdown = kVolumeRepeatFirstTicks;
  m_volumeTimer = m_timers.SetTimer(kVolumeRepeatTimer, kVolumeRepeatPeriodMs);
}

void ActionEngine::StopVolumeRepeat() {
  if (m_volumeTimer == 0) return;
  m_timers.KillTimer(kVolumeRepeatTimer);
  m_volumeTimer = 0;
}

void ActionEngine::VolumeRepeatProc() {
  if (m_volumeTimer == 0) {
    // A tick while no repeat runs: end whatever timer sent it, do nothing else.
    m_timers.KillTimer(kVolumeRepeatTimer);
    return;
  }
  if (--m_volumeCountdown != 0) return;
  TapKey(m_bVolumeUp ? vk::kVolumeUp : vk::kVolumeDown);
  m_volumeCountdown = 1;
}

void ActionEngine::StartLongPress(std::uint8_t mediaVk) {
  // One slot for both keys: a second start replaces the pending key and restarts the wait.
  m_pendingDescriptor = mediaVk;
  m_longPressTimer = m_timers.SetTimer(kLongPressTimer, kLongPressMs);
}

void ActionEngine::LongPressProc() {
  m_timers.KillTimer(kLongPressTimer);  // it fires once
  const bool pending = m_longPressTimer != 0;
  m_longPressTimer = 0;
  if (!pending) return;  // a tick while no press waits does nothing more
  if (m_pendingDescriptor == vk::kMediaNextTrack) {
    SendKeyDescriptor(kLongPressNextStroke);
    PostKeyEvent(KEY_CODE_LONG_NEXT, KEY_STATE_PRESS);
  } else if (m_pendingDescriptor == vk::kMediaPrevTrack) {
    SendKeyDescriptor(kLongPressPrevStroke);
    PostKeyEvent(KEY_CODE_LONG_PREV, KEY_STATE_PRESS);
  }
}

void ActionEngine::EndLongPress(std::uint8_t shortPressCode, std::uint8_t longPressCode) {
  if (m_longPressTimer == 0) {
    // The long press already fired (or its timer never started).
    PostKeyEvent(longPressCode, KEY_STATE_RELEASE);
    return;
  }
  m_timers.KillTimer(kLongPressTimer);
  m_longPressTimer = 0;
  SendKeyDescriptor(m_pendingDescriptor);
  PostKeyEvent(shortPressCode, KEY_STATE_PRESS);
  PostKeyEvent(shortPressCode, KEY_STATE_RELEASE);
}

void ActionEngine::CancelLongPress() {
  if (m_longPressTimer == 0) return;
  m_timers.KillTimer(kLongPressTimer);
  m_longPressTimer = 0;
}

void ActionEngine::PostKeyEvent(std::uint8_t code, std::uint8_t state) {
  if (m_pMonitor != nullptr) m_pMonitor->AddPostRow(code, state);
  if (m_host.HasParent()) m_host.Post(code, state);  // both are bytes: wParam and lParam zero-extend them
}

void ActionEngine::TapKey(std::uint8_t vkCode) {
  m_keys.KeybdEvent(vkCode, false);
  m_keys.KeybdEvent(vkCode, true);
}

void ActionEngine::SendKeyDescriptor(std::uint32_t descriptor) {
  if (descriptor == 0) return;
  for (const auto& modifier : kModifierKeys) {
    if ((descriptor & modifier.bit) != 0) m_keys.KeybdEvent(modifier.vk, false);
  }
  const auto vkCode = static_cast<std::uint8_t>(descriptor & 0xFF);
  if (vkCode != 0) TapKey(vkCode);
  for (const auto& modifier : kModifierKeys) {
    if ((descriptor & modifier.bit) != 0) m_keys.KeybdEvent(modifier.vk, true);
  }
}

}  // namespace huxel
