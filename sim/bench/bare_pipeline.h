// The baseline of the end-to-end benchmarks: the least any program must do to bring a driver record to
// a window. One reader thread sends the pending status request, reads the batch into a ring slot and
// posts each record's address; the window's thread receives it. No library, no decoding, no checks.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

#include "sim/driver/huxelsim_protocol.h"
#include "winui/unique_handle.h"

namespace tessel::bench {

// What the product must do beyond the bare minimum, added one at a time to explain the difference.
enum BareExtras : unsigned {
  kEventPerRequest = 1,   // a new event for every request, closed after it (as every driver request of the product)
  kStopCheckPerLoop = 2,  // a wait with no time-out on the stop event before every status request
  kWakePerBatch = 4,      // the receiver sets an event once it has handled a batch's records
};

class BarePipeline {
 public:
  explicit BarePipeline(unsigned extras = 0) : m_extras(extras) {}
  BarePipeline() = default;
  BarePipeline(const BarePipeline&) = delete;
  BarePipeline& operator=(const BarePipeline&) = delete;
  ~BarePipeline() { Stop(); }

  // Opens the plain control device and starts the reader; each record's address is posted to `window`
  // as `message` (wParam). False when the device or the thread could not be had.
  bool Start(HWND window, UINT message);
  // Ends the pending request and the reader, and closes the device.
  void Stop();
  // The receiver handled a record (with kWakePerBatch: the ring's freed-slot wake-up, every time).
  void Handled() {
    if ((m_extras & kWakePerBatch) != 0) ::SetEvent(m_ringFreed.get());
  }

 private:
  static DWORD WINAPI ReaderMain(LPVOID self) noexcept;
  void Read();
  // One request with the reader's event; false when it failed or the stop event came first.
  bool Request(DWORD code, void* out, DWORD outSize);

  const unsigned m_extras;
  winui::unique_file m_device;
  winui::unique_event m_stop;
  winui::unique_event m_done;
  winui::unique_event m_ringFreed;
  winui::unique_thread m_thread;
  HWND m_window = nullptr;
  UINT m_message = 0;
  std::array<std::array<std::uint8_t, HXS_BATCH_SIZE>, 100> m_ring{};
};

}  // namespace tessel::bench
