// The key observer: a low-level keyboard hook on a thread of its own sees every stroke that any
// program of the session synthesizes (flagged as injected), with the time it saw it and the scan code
// and extended flag it carried.
#pragma once

#include <windows.h>

#include <mutex>
#include <thread>
#include <vector>

#include "sim/player/timed_match.h"

namespace scenario::wine {

class KeyObserver {
 public:
  KeyObserver();
  ~KeyObserver();
  KeyObserver(const KeyObserver&) = delete;
  KeyObserver& operator=(const KeyObserver&) = delete;

  [[nodiscard]] bool running() const { return m_hook != nullptr; }
  // The strokes seen since the last call, oldest first.
  std::vector<Observation> Take();

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
  void Serve(HANDLE ready);

  std::thread m_thread;
  DWORD m_threadId = 0;
  HHOOK m_hook = nullptr;
  std::mutex m_lock;
  std::vector<Observation> m_strokes;
};

}  // namespace scenario::wine
