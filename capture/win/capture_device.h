// The driver's control device and the reader thread. The user-interface thread owns the device handle:
// it opens it, sends its own requests on it and closes it only after the reader has ended. The reader
// is stopped by an event, which also cancels its pending request, never by closing the handle under it.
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
  void Close() override { m_device.reset(); }
  bool Request(std::uint32_t code, std::span<std::uint8_t> buffer) override;
  bool StartReader() override;
  bool ReaderEnded() override { return m_pReader && m_pReader->bEnded.load(); }
  void StopReader() override;
  void WakeReader() override;

 private:
  // One reader's thread and events. The thread gets its handles from here at its start, and the stop
  // takes the whole of it out of the device before it waits: whatever runs inside that wait, the stop
  // only ever touches the reader it set out to stop.
  struct Reader {
    CaptureLibrary& library;
    HANDLE device = nullptr;        // borrowed: the device closes only after the reader's thread has ended
    winui::unique_event stop;       // set: the reader stops
    winui::unique_event ringFreed;  // set: a ring slot may have been freed
    winui::unique_thread thread;
    std::atomic<bool> bEnded{false};
  };
  static DWORD WINAPI ReaderMain(LPVOID reader) noexcept;

  CaptureLibrary& m_library;
  winui::unique_file m_device;
  std::unique_ptr<Reader> m_pReader;
};

}  // namespace huxel
