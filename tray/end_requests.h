// Close and end-of-session requests, whichever top-level window of the program receives them: a close
// request from outside (taskkill without /f, the Restart Manager) reaches every one of them in an
// order nobody controls. This decides which request ends the program, which only releases the
// keyboard and removes the icon (the session ends and the system ends the process), and which is only
// answered. Every window hands them to the one end in the controller (TesselController::OnEnd).
#pragma once

#include <cstdint>

namespace tessel {

// The messages and flags the rules look at, as the platform numbers them (tray/win checks them).
inline constexpr unsigned kMessageClose = 0x0010;                 // WM_CLOSE
inline constexpr unsigned kMessageQueryEndSession = 0x0011;       // WM_QUERYENDSESSION
inline constexpr unsigned kMessageEndSession = 0x0016;            // WM_ENDSESSION
inline constexpr std::uint32_t kEndSessionCloseApp = 0x00000001;  // ENDSESSION_CLOSEAPP
inline constexpr std::uint32_t kEndSessionCritical = 0x40000000;  // ENDSESSION_CRITICAL
inline constexpr std::uint32_t kEndSessionLogoff = 0x80000000;    // ENDSESSION_LOGOFF

enum class EndStep {
  None,        // not a close or end-of-session request: the window's own handling
  Answer,      // only answered: the session's end is asked about or cancelled
  Release,     // the session ends: the controller's end now; the system ends the process afterwards
  EndProgram,  // the program is asked to close: the controller's end, then the main dialog ends
};

struct EndReaction {
  EndStep step = EndStep::None;
  std::intptr_t answer = 0;  // what the window answers the sender
  bool operator==(const EndReaction&) const = default;
};

[[nodiscard]] constexpr bool IsEndRequest(unsigned message) {
  return message == kMessageClose || message == kMessageQueryEndSession || message == kMessageEndSession;
}

EndReaction ReactToEndRequest(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

}  // namespace tessel
