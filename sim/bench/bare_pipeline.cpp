/*
 * Runs a reader thread that waits for the driver to report records, reads a batch into a ring slot
 * and posts record addresses to the window. Request waits for completion and the stop event
 * together, so Stop can end a pending request. The window gets pointers, not copies: a slot is
 * reused 100 batches later.
 */
#include "sim/bench/bare_pipeline.h"

#include <cstring>

namespace tessel::bench {

bool BarePipeline::Start(HWND window, UINT message) {
  Stop();
  m_window = window;
  m_message = message;
  m_device.reset(::CreateFileW(HXS_PLAIN_PATH, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr));
  m_stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  m_done.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  m_ringFreed.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!m_device || !m_stop || !m_done || !m_ringFreed) return false;
  m_thread.reset(::CreateThread(nullptr, 0, &BarePipeline::ReaderMain, this, 0, nullptr));
  return static_cast<bool>(m_thread);
}

void BarePipeline::Stop() {
  if (m_thread) {
    ::SetEvent(m_stop.get());
    ::WaitForSingleObject(m_thread.get(), INFINITE);
    m_thread.reset();
  }
  // The reader uses the device until it is joined, so closing it comes last.
  m_device.reset();
}

DWORD WINAPI BarePipeline::ReaderMain(LPVOID self) noexcept {
  static_cast<BarePipeline*>(self)->Read();
  return 0;
}

bool BarePipeline::Request(DWORD code, void* out, DWORD outSize) {
  winui::unique_event own;
  if ((m_extras & kEventPerRequest) != 0) own.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE done = own ? own.get() : m_done.get();
  OVERLAPPED overlapped{};
  overlapped.hEvent = done;
  if (!own) ::ResetEvent(done);
  if (!::DeviceIoControl(m_device.get(), code, nullptr, 0, out, outSize, nullptr, &overlapped)) {
    if (::GetLastError() != ERROR_IO_PENDING) return false;
    const HANDLE either[2] = {done, m_stop.get()};
    if (::WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0)
      ::CancelIoEx(m_device.get(), &overlapped);
  }
  DWORD transferred = 0;
  // Waits even after a cancel, because the driver may use the caller's buffer and this OVERLAPPED
  // until the request ends. One that completed before the cancel still returns true.
  return ::GetOverlappedResult(m_device.get(), &overlapped, &transferred, TRUE) != FALSE;
}

void BarePipeline::Read() {
  std::size_t slot = 0;
  for (;;) {
    std::uint8_t word[HXS_STATUS_SIZE] = {};
    if (!Request(HXS_IOCTL_GET_STATUS, word, sizeof(word))) return;
    if ((word[0] | (word[1] << 8)) != HXS_STATUS_RECORDS_READY) continue;
    auto& batch = m_ring[slot];
    // A failed read keeps the slot and asks for the status again; a failed status request ends the
    // thread.
    if (!Request(HXS_IOCTL_READ_BATCH, batch.data(), HXS_BATCH_SIZE)) continue;
    std::int32_t count = 0;
    std::memcpy(&count, batch.data(), sizeof(count));
    // The driver's count is capped at what a batch holds, and zero or less posts nothing. Record 2
    // starts at byte 4 + 2 * HXS_RECORD_SIZE.
    for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(HXS_RECORDS_PER_BATCH); ++i) {
      ::PostMessageW(m_window, m_message, reinterpret_cast<WPARAM>(batch.data() + 4 + i * HXS_RECORD_SIZE), 0);
    }
    slot = (slot + 1) % m_ring.size();
  }
}

}  // namespace tessel::bench
