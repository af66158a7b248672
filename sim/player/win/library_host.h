// The capture library alone, for scenarios that speak to it directly (mode, parent): Huxel64.dll
// loaded by the player and attached to a window of ours on a thread of its own, which does nothing
// but serve the library and its window, as a host's user-interface thread does. The window notes
// every key event posted to it with the time it arrived.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/common/huxel_exports.h"
#include "sim/player/timed_match.h"

namespace scenario::wine {

class LibraryHost {
 public:
  // Loads the library on the host thread, calls Huxel_Init and gives it the host's window.
  LibraryHost();
  // Huxel_Close, then the thread ends.
  ~LibraryHost();
  LibraryHost(const LibraryHost&) = delete;
  LibraryHost& operator=(const LibraryHost&) = delete;

  [[nodiscard]] const std::string& error() const { return m_error; }
  // Calls on the host thread, as the library wants them.
  void SetMode(int mode) const;
  void SetParent(bool none) const;

  // The key events posted to the host's window since the last call.
  std::vector<Observation> Take();

 private:
  static LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Serve(HANDLE ready);
  std::string Attach();

  std::thread m_thread;
  HWND m_parent = nullptr;
  std::string m_error;
  std::mutex m_lock;
  std::vector<Observation> m_events;
  tessel::sim::HuxelExports m_huxel;
};

}  // namespace scenario::wine
