// The driver's control device and the reader thread. The user-interface thread owns the device handle:
// it opens it, sends its own requests on it and closes it. The reader is stopped by an event, which
// also cancels its pending request. Every wait on the driver has a bound (capture/driver_wait.h): a
// driver that keeps a request past it gets the handle closed under it, so that its cleanup ends the
// request; the reader uses the handle only under a lock that this close takes.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "capture/capture_library.h"
#include "winui/unique_handle.h"

namespace huxel {

class Win32CaptureDevice final : public CaptureDevicePort {
 public:
  // The reader posts to the library's capture window, fills its ring and reports plug events to it;
  // the library must outlive the device.
  explicit Win32CaptureDevice(CaptureLibrary& library) : m_library(library) {}

  std::optional<std::int32_t> Open() override;
  void Close() override { CloseHandleNow(); }
  RequestEnd Request(std::uint32_t code, std::span<std::uint8_t> buffer) override;
  bool StartReader() override;
  bool ReaderEnded() override { return m_pReader && m_pReader->bEnded.load(); }
  void StopReader() override;
  void WakeReader() override;

  // The device handle as both threads see it. The reader issues, cancels and ends its requests under
  // the shared lock, and only while the handle is there; this thread closes it under the exclusive
  // one. So the reader never uses a closed handle, whichever bound closed it.
  struct SharedDevice {
    SRWLOCK lock = SRWLOCK_INIT;
    winui::unique_file handle;
  };

 private:
  // One reader's thread and events. The thread gets its handles from here at its start, and the stop
  // takes the whole of it out of the device before it waits: whatever runs inside that wait, the stop
  // only ever touches the reader it set out to stop.
  struct Reader {
    CaptureLibrary& library;
    SharedDevice& device;           // outlives the thread: every stop waits for the thread's end
    winui::unique_event stop;       // set: the reader stops
    winui::unique_event ringFreed;  // set: a ring slot may have been freed
    winui::unique_thread thread;
    std::atomic<bool> bEnded{false};
  };
  static DWORD WINAPI ReaderMain(LPVOID reader) noexcept;
  void CloseHandleNow();

  CaptureLibrary& m_library;
  SharedDevice m_device;
  std::unique_ptr<Reader> m_pReader;
};

}  // namespace huxel
