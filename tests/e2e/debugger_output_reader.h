// Reads the system debugger output as DebugView does: the DBWIN buffer protocol (a shared 4 KB
// section "DBWIN_BUFFER" holding the writer's process id and its text, and two events that hand it
// back and forth). Every program that calls OutputDebugString without a debugger attached writes here.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "winui/unique_handle.h"

namespace tessel::testing {

class DebuggerOutputReader {
 public:
  DebuggerOutputReader()
      : m_mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, L"DBWIN_BUFFER")),
        m_bufferReady(::CreateEventW(nullptr, FALSE, TRUE, L"DBWIN_BUFFER_READY")),
        m_dataReady(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")) {
    if (m_mapping) m_view = static_cast<const char*>(::MapViewOfFile(m_mapping.get(), FILE_MAP_READ, 0, 0, kSize));
    if (Ready()) m_thread = std::thread([this] { Run(); });
  }
  DebuggerOutputReader(const DebuggerOutputReader&) = delete;
  DebuggerOutputReader& operator=(const DebuggerOutputReader&) = delete;
  ~DebuggerOutputReader() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_view != nullptr) ::UnmapViewOfFile(m_view);
  }

  [[nodiscard]] bool Ready() const { return m_view != nullptr && m_bufferReady && m_dataReady; }

  // The texts written by process `pid` so far.
  std::vector<std::string> LinesOf(DWORD pid) {
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    for (const auto& [writer, text] : m_lines) {
      if (writer == pid) lines.push_back(text);
    }
    return lines;
  }

 private:
  static constexpr DWORD kSize = 4096;

  void Run() {
    while (!m_stop) {
      if (::WaitForSingleObject(m_dataReady.get(), 50) != WAIT_OBJECT_0) continue;
      DWORD pid = 0;
      std::memcpy(&pid, m_view, sizeof(pid));
      const std::string text(m_view + sizeof(pid), strnlen(m_view + sizeof(pid), kSize - sizeof(pid)));
      {
        const std::lock_guard lock(m_mutex);
        m_lines.emplace_back(pid, text);
      }
      ::SetEvent(m_bufferReady.get());
    }
  }

  winui::unique_kernel_handle m_mapping;
  winui::unique_kernel_handle m_bufferReady;
  winui::unique_kernel_handle m_dataReady;
  const char* m_view = nullptr;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<std::pair<DWORD, std::string>> m_lines;
  std::thread m_thread;
};

}  // namespace tessel::testing
