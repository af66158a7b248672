// The administrator's Group Policy values as the registry holds them, read anew at each call.
#pragma once

#include "tray/policy.h"

namespace tessel {

class PolicyReader {
 public:
  PolicyValues Read() const;
};

}  // namespace tessel
