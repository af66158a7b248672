// Where a top-level window of the program hands its close and end-of-session requests: the main
// dialog, which carries them out through the controller's one end (tray/end_requests.h decides how).
#pragma once

#include <windows.h>

namespace tessel {

class EndRoute {
 public:
  virtual ~EndRoute() = default;
  // A message for which IsEndRequest holds; returns the answer for its sender.
  virtual LRESULT OnEndRequest(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

}  // namespace tessel
