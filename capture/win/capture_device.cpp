#include "capture/win/capture_device.h"

#include <algorithm>
#include <array>

#include "capture/driver_wait.h"
#include "capture/reader_loop.h"
#include "capture/win/window_handles.h"

namespace huxel {
namespace {

using SharedDevice = Win32CaptureDevice::SharedDevice;

class SharedLock {
 public:
  explicit SharedLock(SharedDevice& device) : m_lock(device.lock) { ::AcquireSRWLockShared(&m_lock); }
  ~SharedLock() { ::ReleaseSRWLockShared(&m_lock); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;
  SharedLock(SharedLock&&) = delete;
  SharedLock& operator=(SharedLock&&) = delete;

 private:
  SRWLOCK& m_lock;
};

DeviceAnswer AnswerOf(HANDLE device, OVERLAPPED& overlapped) {
  // Called once the request has ended (its event is set, or it succeeded at once): no wait here. The
  // byte count is only known from here: with METHOD_BUFFERED only those bytes reach the buffer.
  DWORD transferred = 0;
  if (::GetOverlappedResult(device, &overlapped, &transferred, FALSE)) {
    return {DeviceAnswer::Kind::Completed, transferred};
  }
  return {::GetLastError() == ERROR_OPERATION_ABORTED ? DeviceAnswer::Kind::Cancelled : DeviceAnswer::Kind::Failed, 0};
}

// In and out sizes of a request come from the table of the driver's requests; the buffer serves as both.
const ControlRequest* ShapeFor(std::uint32_t code, std::span<std::uint8_t> buffer) {
  const ControlRequest* shape = FindControlRequest(code);
  if (shape == nullptr || buffer.size() < std::max(shape->inSize, shape->outSize)) return nullptr;
  return shape;
}

// One request of the reader, with its own manual-reset event and overlapped structure. A request still
// pending when the stop is set is cancelled; either way the call returns only once the request has
// ended (by its answer, the cancel, or the handle's close at the stop's bound), since the driver
// writes into its OVERLAPPED and buffer until then.
DeviceAnswer ReaderRequest(SharedDevice& device, std::uint32_t code, std::span<std::uint8_t> buffer, HANDLE stop) {
  const ControlRequest* shape = ShapeFor(code, buffer);
  if (shape == nullptr) return {};
  const winui::unique_event event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return {};
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  void* in = shape->inSize != 0 ? buffer.data() : nullptr;
  void* out = shape->outSize != 0 ? buffer.data() : nullptr;
  BOOL issued = FALSE;
  DWORD error = ERROR_SUCCESS;
  {
    const SharedLock lock(device);
    if (!device.handle) return {};  // closed at a bound: the device is gone for this reader
    issued = ::DeviceIoControl(device.handle.get(), code, in, static_cast<DWORD>(shape->inSize), out,
                               static_cast<DWORD>(shape->outSize), nullptr, &overlapped);
    error = ::GetLastError();
  }
  if (!issued) {
    if (error == ERROR_OPERATION_ABORTED) return {DeviceAnswer::Kind::Cancelled, 0};
    if (error != ERROR_IO_PENDING) return {};
    const std::array<HANDLE, 2> either{event.get(), stop};
    if (::WaitForMultipleObjects(2, either.data(), FALSE, INFINITE) != WAIT_OBJECT_0) {
      const SharedLock lock(device);
      if (device.handle) ::CancelIoEx(device.handle.get(), &overlapped);
    }
    ::WaitForSingleObject(event.get(), INFINITE);
  }
  const SharedLock lock(device);
  if (!device.handle) return {};  // ended by the handle's close at the stop's bound
  return AnswerOf(device.handle.get(), overlapped);
}

class Win32Reader final : public ReaderPort {
 public:
  Win32Reader(CaptureLibrary& library, SharedDevice& device, HANDLE stop, HANDLE ringFreed)
      : m_library(library), m_device(device), m_stop(stop), m_ringFreed(ringFreed) {}

  bool Running() override { return ::WaitForSingleObject(m_stop, 0) != WAIT_OBJECT_0; }

  DeviceAnswer GetStatus(std::span<std::uint8_t, kStatusWordSize> reply) override {
    return ReaderRequest(m_device, IOCTL_CAPTURE_GET_STATUS, reply, m_stop);
  }

  DeviceAnswer ReadBatch(std::span<std::uint8_t, kCaptureBatchSize> slot) override {
    // The driver writes the batch straight into the ring slot: no copy on the way to the window.
    return ReaderRequest(m_device, IOCTL_CAPTURE_READ_BATCH, slot, m_stop);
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
  SharedDevice& m_device;
  HANDLE m_stop;
  HANDLE m_ringFreed;
};

// Waits up to `ms` for the thread while still serving messages sent to this thread's windows: the
// reader may be inside a cross-thread call that only this thread can answer. True once it has ended.
bool WaitServingSentMessages(HANDLE thread, std::uint32_t ms) {
  const ULONGLONG deadline = ::GetTickCount64() + ms;
  for (;;) {
    DWORD timeout = INFINITE;
    if (ms != kWithoutBound) {
      const ULONGLONG now = ::GetTickCount64();
      timeout = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    const DWORD result = ::MsgWaitForMultipleObjectsEx(1, &thread, timeout, QS_SENDMESSAGE, 0);
    if (result == WAIT_OBJECT_0) return true;
    if (result != WAIT_OBJECT_0 + 1) return false;  // the bound, or a failed wait
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

// A wait on the driver as driver_wait.h decides it: `waitFor` up to the bound, then the handle's close.
template <typename Wait, typename Close>
class BoundedWait final : public DriverWaitPort {
 public:
  BoundedWait(Wait wait, Close close) : m_wait(wait), m_close(close) {}
  bool WaitFor(std::uint32_t ms) override { return m_wait(ms); }
  void CloseDevice() override { m_close(); }

 private:
  Wait m_wait;
  Close m_close;
};

}  // namespace

void Win32CaptureDevice::CloseHandleNow() {
  ::AcquireSRWLockExclusive(&m_device.lock);
  m_device.handle.reset();
  ::ReleaseSRWLockExclusive(&m_device.lock);
}

std::optional<std::int32_t> Win32CaptureDevice::Open() {
  for (const auto& candidate : kControlDevices) {
    winui::unique_file device(::CreateFileW(candidate.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OVERLAPPED, nullptr));
    if (device) {
      ::AcquireSRWLockExclusive(&m_device.lock);
      m_device.handle = std::move(device);
      ::ReleaseSRWLockExclusive(&m_device.lock);
      return candidate.kind;
    }
  }
  return std::nullopt;
}

// One request of this thread, with its own manual-reset event and overlapped structure, waited for up
// to the bound. A driver that keeps it longer gets the handle closed (the reader's request ends with
// it); the wait then goes on, since the driver writes into the OVERLAPPED and the buffer until the
// request has ended.
RequestEnd Win32CaptureDevice::Request(std::uint32_t code, std::span<std::uint8_t> buffer) {
  const HANDLE device = m_device.handle.get();  // only this thread changes it
  const ControlRequest* shape = ShapeFor(code, buffer);
  if (device == nullptr || shape == nullptr) return RequestEnd::Failed;
  const winui::unique_event event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return RequestEnd::Failed;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  void* in = shape->inSize != 0 ? buffer.data() : nullptr;
  void* out = shape->outSize != 0 ? buffer.data() : nullptr;
  if (!::DeviceIoControl(device, code, in, static_cast<DWORD>(shape->inSize), out, static_cast<DWORD>(shape->outSize),
                         nullptr, &overlapped)) {
    if (::GetLastError() != ERROR_IO_PENDING) return RequestEnd::Failed;
    BoundedWait wait(
        [&event](std::uint32_t ms) {
          return ::WaitForSingleObject(event.get(), ms == kWithoutBound ? INFINITE : ms) == WAIT_OBJECT_0;
        },
        [this] { CloseHandleNow(); });
    if (WaitForDriver(wait) == DriverWaitEnd::DeviceClosed) return RequestEnd::DeviceClosed;
  }
  return AnswerOf(device, overlapped).kind == DeviceAnswer::Kind::Completed ? RequestEnd::Completed
                                                                            : RequestEnd::Failed;
}

bool Win32CaptureDevice::StartReader() {
  if (!m_device.handle || m_pReader) return false;
  auto reader = std::make_unique<Reader>(m_library, m_device);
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
  ::SetEvent(reader->stop.get());  // the reader cancels its pending request
  // A driver that does not honour the cancel keeps the request until the handle's cleanup: at the
  // bound the handle closes, and the wait goes on for the thread, whose request then ends.
  BoundedWait wait([&reader](std::uint32_t ms) { return WaitServingSentMessages(reader->thread.get(), ms); },
                   [this] { CloseHandleNow(); });
  WaitForDriver(wait);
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
