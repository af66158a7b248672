#include "capture/win/capture_device.h"

#include <algorithm>
#include <array>

#include "capture/reader_loop.h"
#include "capture/win/window_handles.h"

namespace huxel {
namespace {

// One control request with its own manual-reset event and overlapped structure, waited for without a
// time-out when it pends. With a stop event, a request still pending when it is set is cancelled and
// its end waited for, so that nothing of it outlives the call. In and out sizes come from the table of
// the driver's requests; the buffer serves as both. The answer carries the bytes the driver returned:
// with METHOD_BUFFERED only those reach the buffer.
DeviceAnswer DeviceRequest(HANDLE device, std::uint32_t code, std::span<std::uint8_t> buffer, HANDLE stop = nullptr) {
  const ControlRequest* shape = FindControlRequest(code);
  if (shape == nullptr || buffer.size() < std::max(shape->inSize, shape->outSize)) return {};
  const winui::unique_event event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return {};
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  void* in = shape->inSize != 0 ? buffer.data() : nullptr;
  void* out = shape->outSize != 0 ? buffer.data() : nullptr;
  if (!::DeviceIoControl(device, code, in, static_cast<DWORD>(shape->inSize), out, static_cast<DWORD>(shape->outSize),
                         nullptr, &overlapped)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_OPERATION_ABORTED) return {DeviceAnswer::Kind::Cancelled, 0};
    if (error != ERROR_IO_PENDING) return {};
    if (stop != nullptr) {
      const std::array<HANDLE, 2> either{event.get(), stop};
      if (::WaitForMultipleObjects(2, either.data(), FALSE, INFINITE) != WAIT_OBJECT_0) {
        ::CancelIoEx(device, &overlapped);
      }
    }
  }
  // Also for a request that succeeded at once: the byte count is only known from here.
  DWORD transferred = 0;
  if (::GetOverlappedResult(device, &overlapped, &transferred, TRUE)) {
    return {DeviceAnswer::Kind::Completed, transferred};
  }
  return {::GetLastError() == ERROR_OPERATION_ABORTED ? DeviceAnswer::Kind::Cancelled : DeviceAnswer::Kind::Failed, 0};
}

class Win32Reader final : public ReaderPort {
 public:
  Win32Reader(CaptureLibrary& library, HANDLE device, HANDLE stop, HANDLE ringFreed)
      : m_library(library), m_device(device), m_stop(stop), m_ringFreed(ringFreed) {}

  bool Running() override { return ::WaitForSingleObject(m_stop, 0) != WAIT_OBJECT_0; }

  DeviceAnswer GetStatus(std::span<std::uint8_t, kStatusWordSize> reply) override {
    return DeviceRequest(m_device, IOCTL_CAPTURE_GET_STATUS, reply, m_stop);
  }

  DeviceAnswer ReadBatch(std::span<std::uint8_t, kCaptureBatchSize> slot) override {
    // The driver writes the batch straight into the ring slot: no copy on the way to the window.
    return DeviceRequest(m_device, IOCTL_CAPTURE_READ_BATCH, slot, m_stop);
  }

  bool PostRecord(std::uintptr_t address) override {
    const HWND window = AsHwnd(m_library.CaptureWindow());
    return window != nullptr && ::PostMessageW(window, WM_CAPTURE_RECORD, address, 0) != FALSE;
  }

  void WaitForRing() override {
    const std::array<HANDLE, 2> either{m_ringFreed, m_stop};
    ::WaitForMultipleObjects(2, either.data(), FALSE, INFINITE);
  }

  void PlugEvent(bool plugIn) override {
    m_library.OnPlugEvent(plugIn ? STATUS_DEVICE_PLUG_IN : STATUS_DEVICE_PLUG_OUT);
  }

 private:
  CaptureLibrary& m_library;
  HANDLE m_device;
  HANDLE m_stop;
  HANDLE m_ringFreed;
};

// Waits for the thread while still serving messages sent to this thread's windows: the reader may be
// inside a cross-thread call that only this thread can answer.
void WaitServingSentMessages(HANDLE thread) {
  for (;;) {
    const DWORD result = ::MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_SENDMESSAGE, 0);
    if (result != WAIT_OBJECT_0 + 1) return;
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

std::optional<std::int32_t> Win32CaptureDevice::Open() {
  for (const auto& candidate : kControlDevices) {
    winui::unique_file device(::CreateFileW(candidate.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OVERLAPPED, nullptr));
    if (device) {
      m_device = std::move(device);
      return candidate.kind;
    }
  }
  return std::nullopt;
}

bool Win32CaptureDevice::Request(std::uint32_t code, std::span<std::uint8_t> buffer) {
  return m_device && DeviceRequest(m_device.get(), code, buffer).kind == DeviceAnswer::Kind::Completed;
}

bool Win32CaptureDevice::StartReader() {
  if (!m_device || m_pReader) return false;
  auto reader = std::make_unique<Reader>(m_library);
  reader->device = m_device.get();
  reader->stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  reader->ringFreed.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Without either event the reader could neither be stopped nor wait for the ring: it would spin.
  if (!reader->stop || !reader->ringFreed) return false;
  reader->thread.reset(::CreateThread(nullptr, 0, &ReaderMain, reader.get(), 0, nullptr));
  if (!reader->thread) return false;
  m_pReader = std::move(reader);
  return true;
}

void Win32CaptureDevice::StopReader() {
  if (!m_pReader) return;
  const std::unique_ptr<Reader> reader = std::move(m_pReader);
  ::SetEvent(reader->stop.get());
  WaitServingSentMessages(reader->thread.get());
}

void Win32CaptureDevice::WakeReader() {
  if (m_pReader) ::SetEvent(m_pReader->ringFreed.get());
}

DWORD WINAPI Win32CaptureDevice::ReaderMain(LPVOID reader) noexcept {
  auto& own = *static_cast<Reader*>(reader);
  // The handles stay valid until StopReader has waited for this thread.
  Win32Reader port(own.library, own.device, own.stop.get(), own.ringFreed.get());
  RunReaderLoop(port, own.library.Ring());
  own.bEnded.store(true);
  // Ended on its own (device gone): the window's thread takes the device back. Without a window the
  // next open does it.
  if (port.Running()) {
    if (const HWND window = AsHwnd(own.library.CaptureWindow())) ::PostMessageW(window, WM_CAPTURE_READER_END, 0, 0);
  }
  return 0;
}

}  // namespace huxel
