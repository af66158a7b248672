#include "tray/end_requests.h"

namespace tessel {

EndReaction ReactToEndRequest(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case kMessageClose:
      return {EndStep::EndProgram, 0};
    case kMessageQueryEndSession:
      // Nothing is lost by ending: the program always agrees.
      return {EndStep::Answer, 1};
    case kMessageEndSession: {
      if (wParam == 0) return {EndStep::Answer, 0};  // another program refused: the session goes on
      // An installer's Restart Manager closes the program to replace its files: it ends, as on a close.
      // Otherwise the process may be ended any time after the answer, so the release comes first and
      // the system ends the rest.
      const auto flags = static_cast<std::uint32_t>(lParam);
      return {(flags & kEndSessionCloseApp) != 0 ? EndStep::EndProgram : EndStep::Release, 0};
    }
    default:
      return {};
  }
}

}  // namespace tessel
