// How long the user-interface thread waits for the driver, and what happens when the driver keeps a
// request past that. CancelIoEx only asks: a driver that queues a request without a cancel routine
// keeps it until its handle's cleanup, and an unbounded wait for it would hang the host at a console
// disconnect, at sign-out or when an installer closes it.
//
//   wait                                       bound   at the bound
//   -----------------------------------------  ------  ------------------------------------------------
//   the reader's thread, at a stop (its        2 s     the device handle is closed: its cleanup ends
//   request was cancelled when told to stop)           what the driver kept; the wait goes on for the
//                                                      thread, which then ends. The library goes on
//                                                      with its stop as if the reader had ended in time.
//   a mode, release, mask or feature request   2 s     the same for the request (its OVERLAPPED and
//   of the user-interface thread                       buffer live until it has ended); it counts as
//                                                      failed, and the device as gone: the library
//                                                      stops the reader and keeps the device closed
//                                                      until a device change (CaptureLibrary)
//
// A close sends its release before its stop, so a driver that takes the release gets it even when it
// keeps the reader's request: the close then costs the bound once.
#pragma once

#include <cstdint>

namespace huxel {

inline constexpr std::uint32_t kDriverWaitBoundMs = 2000;
inline constexpr std::uint32_t kWithoutBound = 0xFFFFFFFF;

// One wait on something the driver holds, as the Win32 device implements it.
class DriverWaitPort {
 public:
  virtual ~DriverWaitPort() = default;
  // Waits up to `ms` (kWithoutBound: until it happens) for the request or the thread to end; true once
  // it has.
  virtual bool WaitFor(std::uint32_t ms) = 0;
  // Closes the device handle; its cleanup ends every request the driver still holds on it.
  virtual void CloseDevice() = 0;
};

enum class DriverWaitEnd {
  InTime,        // ended within the bound
  DeviceClosed,  // ended after the device handle was closed at the bound
};

DriverWaitEnd WaitForDriver(DriverWaitPort& port);

}  // namespace huxel
