// The administrator's Group Policy values as the registry holds them, read anew at each call.
#pragma once

#include "tray/ports.h"

namespace tessel {

class PolicyReader final : public PolicyPort {
 public:
  PolicyValues ReadPolicy() override;
};

}  // namespace tessel
