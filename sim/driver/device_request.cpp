/*
 * Opens a product device and runs overlapped requests on it. Issue starts a request and notes
 * whether it has already ended, Wait turns the event's signal into an error and a byte count, and
 * Output cuts the buffer to that count. Call strings these together into one blocking request. The
 * device handle is only borrowed, while the event, OVERLAPPED and buffer belong to the request and
 * must outlive the driver's use of them.
 */
#include "sim/driver/device_request.h"

#include <algorithm>

namespace tessel::sim {

winui::unique_file OpenProductDevice(DeviceKind kind) {
  return winui::unique_file(::CreateFileW(DevicePath(kind), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OVERLAPPED, nullptr));
}

std::unique_ptr<DeviceRequest> DeviceRequest::Issue(HANDLE device, std::uint32_t code,
                                                    std::span<const std::uint8_t> input, std::size_t outputSize) {
  std::unique_ptr<DeviceRequest> request(new DeviceRequest());
  request->m_hDevice = device;
  InFlight& io = *request->m_io;
  // Manual reset, so the event stays signalled after a wait has seen it.
  io.event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  io.overlapped.hEvent = io.event.get();
  // One buffer for input and output, as the library sends the feature request.
  io.buffer.assign(std::max(input.size(), outputSize), 0);
  std::copy(input.begin(), input.end(), io.buffer.begin());
  void* buffer = io.buffer.empty() ? nullptr : io.buffer.data();
  if (::DeviceIoControl(device, code, input.empty() ? nullptr : buffer, static_cast<DWORD>(input.size()),
                        outputSize == 0 ? nullptr : buffer, static_cast<DWORD>(outputSize), &request->m_returned,
                        &io.overlapped)) {
    // The driver finished within the call, so m_returned is already set and no wait is needed.
    request->m_bComplete = true;
    return request;
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_IO_PENDING) {
    request->m_error = error;
    request->m_bComplete = true;
  }
  return request;
}

DeviceRequest::~DeviceRequest() {
  if (m_bComplete) return;
  ::CancelIoEx(m_hDevice, &m_io->overlapped);
  // The cancel only asks; the driver may use the buffer until the event is signalled.
  if (::WaitForSingleObject(m_io->event.get(), 5000) != WAIT_OBJECT_0) static_cast<void>(m_io.release());
}

bool DeviceRequest::Wait(std::chrono::milliseconds timeout) {
  if (m_bComplete) return true;
  // A time-out leaves the request in flight, and Wait may be called again.
  if (::WaitForSingleObject(m_io->event.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return false;
  // Without waiting, GetOverlappedResult reads only the OVERLAPPED: it works after the handle closed.
  m_error = ::GetOverlappedResult(m_hDevice, &m_io->overlapped, &m_returned, FALSE) ? ERROR_SUCCESS : ::GetLastError();
  m_bComplete = true;
  return true;
}

std::vector<std::uint8_t> DeviceRequest::Output() const {
  // The count comes from the driver, so it is capped at the buffer's size.
  const std::size_t size = std::min<std::size_t>(m_returned, m_io->buffer.size());
  return {m_io->buffer.begin(), m_io->buffer.begin() + static_cast<std::ptrdiff_t>(size)};
}

RequestResult Call(HANDLE device, std::uint32_t code, std::span<const std::uint8_t> input, std::size_t outputSize,
                   std::chrono::milliseconds timeout) {
  auto request = DeviceRequest::Issue(device, code, input, outputSize);
  // Returning destroys the request, whose destructor cancels it and may wait up to 5 s more.
  if (!request->Wait(timeout)) return {WAIT_TIMEOUT, {}};
  return {request->Error(), request->Output()};
}

}  // namespace tessel::sim
