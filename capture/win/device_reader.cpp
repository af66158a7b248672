// The driver's control device and the reader thread: overlapped requests, each with its own event,
// and the stop sequence that closes the device handle exactly once.
#include <array>
#include <optional>

#include "capture/reader_loop.h"
#include "capture/win/capture_messages.h"
#include "capture/win/library.h"
#include "winui/unique_handle.h"

namespace huxel {
namespace {

// Shared with the reader: taken with an atomic exchange, so whoever gets a handle closes it.
std::atomic<HANDLE> DeviceHandle{nullptr};
// The running reader's handle; also its run flag.
std::atomic<HANDLE> ReaderThread{nullptr};
std::atomic<std::int32_t> PendingDeviceKind{0};

// Wakes a reader that waits for the window to free a ring slot (or to stop). Lives with the process.
HANDLE RingEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

// One control request: its own manual-reset event and overlapped structure, waited for without a
// time-out when it pends. A request succeeds when it succeeds at once or completes with success.
bool DeviceRequest(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
  const winui::unique_event event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  DWORD transferred = 0;
  if (::DeviceIoControl(device, code, const_cast<void*>(in), inSize, out, outSize, nullptr, &overlapped)) return true;
  if (::GetLastError() != ERROR_IO_PENDING) return false;
  return ::GetOverlappedResult(device, &overlapped, &transferred, TRUE) != FALSE;
}

class Win32Reader final : public ReaderPort {
 public:
  explicit Win32Reader(HANDLE self) : m_self(self) {}

  bool Running() override { return ReaderThread.load() == m_self && DeviceHandle.load() != nullptr; }

  bool GetStatus(std::uint16_t& word) override {
    std::array<std::uint8_t, kStatusWordSize> reply{};
    if (!DeviceRequest(DeviceHandle.load(), IOCTL_CAPTURE_GET_STATUS, nullptr, 0, reply.data(), kStatusWordSize)) {
      return false;
    }
    word = DecodeStatusWord(reply).value_or(0);
    return true;
  }

  bool ReadBatch(std::span<std::uint8_t, kCaptureBatchSize> slot) override {
    // The driver writes the batch straight into the ring slot: no copy on the way to the window.
    return DeviceRequest(DeviceHandle.load(), IOCTL_CAPTURE_READ_BATCH, nullptr, 0, slot.data(), kCaptureBatchSize);
  }

  bool PostRecord(std::uintptr_t address) override {
    const HWND window = State().CaptureWindow.load();
    return window != nullptr && ::PostMessageW(window, WM_CAPTURE_RECORD, address, 0) != FALSE;
  }

  void WaitForRing() override { ::WaitForSingleObject(RingEvent(), INFINITE); }

  void PlugEvent(bool /*plugIn*/) override {
    // Plug-in and plug-out become monitor rows once the monitor exists; they neither stop the reader
    // nor resend the mode.
  }

 private:
  HANDLE m_self;
};

DWORD WINAPI ReaderThreadProc(LPVOID /*parameter*/) noexcept {
  // OpenCaptureDevice stores the handle before the thread runs.
  HANDLE self = ReaderThread.load();
  // The driver gets the mode again at every start, also after a re-plug.
  SendFunctionKeyMode(Engine().Mode());
  Win32Reader port(self);
  RunReaderLoop(port, Ring());

  if (const HANDLE device = DeviceHandle.exchange(nullptr)) ::CloseHandle(device);
  // A reader that ends on its own clears its run flag, so the next open starts a new reader, and
  // closes its own handle, which nobody else will. After a stop, the stop sequence owns the handle.
  if (ReaderThread.compare_exchange_strong(self, nullptr)) ::CloseHandle(self);
  return 0;
}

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

void OpenCaptureDevice() {
  if (DeviceHandle.load() != nullptr) return;
  HANDLE device = INVALID_HANDLE_VALUE;
  std::int32_t kind = 0;
  for (const auto& candidate : kControlDevices) {
    device = ::CreateFileW(candidate.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
      kind = candidate.kind;
      break;
    }
  }
  if (device == INVALID_HANDLE_VALUE) return;  // idle until a device change lets the open succeed
  DeviceHandle.store(device);
  if (ReaderThread.load() != nullptr) return;
  PendingDeviceKind.store(kind);
  const HANDLE thread = ::CreateThread(nullptr, 0, &ReaderThreadProc, nullptr, CREATE_SUSPENDED, nullptr);
  if (thread == nullptr) {
    // Without a reader an open handle would only block every later open: give it back, so that the
    // next device change tries again.
    if (const HANDLE opened = DeviceHandle.exchange(nullptr)) ::CloseHandle(opened);
    return;
  }
  ReaderThread.store(thread);  // before the reader first looks at it
  ::ResumeThread(thread);
}

void StopReader() {
  const HANDLE thread = ReaderThread.exchange(nullptr);
  // Ends the reader's pending request with a failure.
  if (const HANDLE device = DeviceHandle.exchange(nullptr)) ::CloseHandle(device);
  ::SetEvent(RingEvent());  // a reader waiting for a ring slot looks again and sees the stop
  if (thread == nullptr) return;
  WaitServingSentMessages(thread);
  ::CloseHandle(thread);
}

void RecordHandled(std::size_t slot) {
  if (Ring().Release(slot)) ::SetEvent(RingEvent());
}

void SendFunctionKeyMode(std::int32_t mode) {
  const HANDLE device = DeviceHandle.load();
  if (device == nullptr) return;
  if (const auto code = ModeControlCode(mode)) {
    std::array<std::uint8_t, kModeReplySize> reply{};
    DeviceRequest(device, *code, nullptr, 0, reply.data(), kModeReplySize);  // the outcome is not looked at
  }
  // The device kind (PendingDeviceKind) and the mode are logged, and the kind cleared, only by the
  // monitor; without it both stay as they are.
}

void SetDeviceMask(std::uint8_t /*mask*/) {
  // One request per entry of the monitor's device table; the table starts empty and is filled only
  // from the monitor, so without it there is nothing to send.
}

std::uint8_t QueryFeatureReport() {
  const HANDLE device = DeviceHandle.load();
  if (device == nullptr) return 0;
  auto request = EncodeFeatureRequest();
  if (!DeviceRequest(device, IOCTL_CAPTURE_GET_FEATURE, request.data(), kFeatureRequestSize, request.data(),
                     kFeatureRequestSize)) {
    return 0;
  }
  return FeatureBatteryByte(request);
}

}  // namespace huxel
