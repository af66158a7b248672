// The main dialog's hidden owner window. A close request from outside reaches it like every other
// top-level window of the program; left to the default handling it would destroy the owner and the
// dialog with it, past the program's end. So its requests go where the dialog's go.
#pragma once

#include <windows.h>

#include "tray/win/end_route.h"
#include "winui/window.h"

namespace tessel {

class OwnerWindow final : public winui::Window {
 public:
  bool Create();
  // While the main dialog and its controller exist; null afterwards.
  void RouteEndsTo(EndRoute* route) { m_pRoute = route; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  EndRoute* m_pRoute = nullptr;
};

}  // namespace tessel
