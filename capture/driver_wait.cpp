#include "capture/driver_wait.h"

namespace huxel {

DriverWaitEnd WaitForDriver(DriverWaitPort& port) {
  if (port.WaitFor(kDriverWaitBoundMs)) return DriverWaitEnd::InTime;
  // Whatever the driver kept ends with the handle's cleanup; the buffers it writes into must live until
  // then, so the wait goes on.
  port.CloseDevice();
  port.WaitFor(kWithoutBound);
  return DriverWaitEnd::DeviceClosed;
}

}  // namespace huxel
