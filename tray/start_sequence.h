// The start's steps in their order, and when the capture library may hold the keyboard. The controller
// (tray/tessel_controller.h) walks the steps: each runs when the one before it is done, and a step
// that has to wait for something outside (the notification area) returns to the message loop and is
// entered again by a timer, so every message is answered meanwhile. "Ended" can come inside any step;
// nothing runs after it.
#pragma once

namespace tessel {

enum class StartStep {
  Connect,     // the firmware connection
  AddIcon,     // the icon into the notification area; waits on the start timer while the shell refuses
  TakePolicy,  // the administrator's values: the menu's lock, the boxes, the address
  Register,    // session notifications and the restart, before anything captures
  Attach,      // the capture library loaded and attached, in the console session only
  Identity,    // the SMBIOS identity and the support address
  ApplyMode,   // the saved mode to the firmware, the library and the icon
  Running,     // the start is done
};

[[nodiscard]] constexpr StartStep NextStep(StartStep step) {
  return step == StartStep::Running ? step : static_cast<StartStep>(static_cast<int>(step) + 1);
}
[[nodiscard]] constexpr bool StepDone(StartStep current, StartStep step) {
  return static_cast<int>(current) > static_cast<int>(step);
}

// The shell may not have a notification area yet at logon, or none at all (a kiosk or another shell).
// The start tries the icon once a second; after this many refusals it goes on without it, so that the
// keyboard gets its mode, and the icon is still tried once a second until the shell takes it.
inline constexpr int kIconTriesBeforeGoingOn = 60;

// What happens to the capture library at a session event. Only the console session's program holds
// the keyboard: a remote session's program must neither read the console's keys nor change the
// driver's mode under the console's user.
enum class SessionEvent {
  Start,              // the start's own step
  ConsoleConnect,     // WTS_CONSOLE_CONNECT of this session
  ConsoleDisconnect,  // WTS_CONSOLE_DISCONNECT of this session
  Registered,         // the session notification registered late: events may have been missed
};

struct CaptureDecision {
  bool detach = false;       // Huxel_Close
  bool stopRepeats = false;  // the repeat timers of hot keys 5 and 6
  bool attach = false;       // Huxel_Init and Huxel_SetParentHWND (the library loaded first if it is not)
  bool applyMode = false;    // the saved mode again, as the firmware may have lost it meanwhile
  bool operator==(const CaptureDecision&) const = default;
};

// `console`: this session is the console's now (asked of the system at the event, not taken from the
// event, which may be stale by the time it is handled); `attached`: the library holds the keyboard.
[[nodiscard]] CaptureDecision DecideCapture(SessionEvent event, bool console, bool attached);

}  // namespace tessel
