// The program's application object: single instance per session, then the hidden main dialog.
#pragma once

#include "winui/app.h"

namespace tessel {

class CTesselApp final : public winui::App {
 public:
  BOOL InitInstance() override;
};

}  // namespace tessel
