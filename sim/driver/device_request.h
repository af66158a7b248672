// Requests to the product devices as the capture library sends them (overlapped, one event each),
// for tests and the tool that talk to the simulated driver directly.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/driver/sim_driver_client.h"
#include "winui/unique_handle.h"

namespace tessel::sim {

// Opens a product device for read and write, unshared, overlapped; invalid on failure (see
// GetLastError).
winui::unique_file OpenProductDevice(DeviceKind kind);

// One request in flight, with its own event, OVERLAPPED and buffer. The destructor cancels a request
// still waiting and waits for its end; if the driver never ends it (a broken driver under test), the
// OVERLAPPED and buffer are left allocated rather than hang the test or let the driver write into
// freed memory.
class DeviceRequest {
 public:
  // Issues `code`; a request that fails at once is complete, with its error.
  static std::unique_ptr<DeviceRequest> Issue(HANDLE device, std::uint32_t code, std::span<const std::uint8_t> input,
                                              std::size_t outputSize);
  DeviceRequest(const DeviceRequest&) = delete;
  DeviceRequest& operator=(const DeviceRequest&) = delete;
  ~DeviceRequest();

  // Waits up to `timeout` for the completion; true once complete.
  bool Wait(std::chrono::milliseconds timeout);
  bool Complete() const { return m_bComplete; }
  // Valid once complete: ERROR_SUCCESS or the request's error.
  DWORD Error() const { return m_error; }
  // The output bytes the driver returned.
  std::vector<std::uint8_t> Output() const;
  HANDLE Event() const { return m_io->event.get(); }

 private:
  struct InFlight {
    OVERLAPPED overlapped{};
    winui::unique_event event;
    std::vector<std::uint8_t> buffer;
  };
  DeviceRequest() = default;

  HANDLE m_hDevice = nullptr;
  std::unique_ptr<InFlight> m_io = std::make_unique<InFlight>();
  DWORD m_returned = 0;
  DWORD m_error = ERROR_SUCCESS;
  bool m_bComplete = false;
};

struct RequestResult {
  DWORD error = ERROR_SUCCESS;
  std::vector<std::uint8_t> output;
};

// Sends a request and waits for its end, at most `timeout` (then the request is cancelled and the
// error is WAIT_TIMEOUT).
RequestResult Call(HANDLE device, std::uint32_t code, std::span<const std::uint8_t> input, std::size_t outputSize,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace tessel::sim
