#include "tray/start_sequence.h"

namespace tessel {

CaptureDecision DecideCapture(SessionEvent event, bool console, bool attached) {
  CaptureDecision decision;
  switch (event) {
    case SessionEvent::Start:
      // The start applies the mode itself, in its last step.
      decision.attach = console && !attached;
      break;
    case SessionEvent::ConsoleConnect:
    case SessionEvent::Registered:
      if (console) {
        decision.attach = !attached;
        // Back at the console the firmware may hold another session's mode; a late registration
        // changes nothing where the library stayed attached.
        decision.applyMode = event == SessionEvent::ConsoleConnect || !attached;
      } else {
        // The console moved on before the event was handled: its disconnect follows, or was missed.
        decision.detach = attached;
        decision.stopRepeats = attached;
      }
      break;
    case SessionEvent::ConsoleDisconnect:
      // The event says this session left the console, whatever the system says now: a connect follows
      // when it is back. A release lost while the library is away must not leave a repeat running.
      decision.detach = attached;
      decision.stopRepeats = true;
      break;
  }
  return decision;
}

}  // namespace tessel
