// Message boxes of a program, read and closed as a user would: a thread looks for them, notes each
// one's text with the time it appeared, and presses its OK button.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "sim/player/timed_match.h"

namespace scenario::wine {

class MessageBoxes {
 public:
  MessageBoxes();
  ~MessageBoxes();
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;

  // Watches the boxes of this process (0: none).
  void Watch(DWORD processId) { m_processId.store(processId); }
  // The boxes seen since the last call ("message \"<text>\""), oldest first.
  std::vector<Observation> Take();

 private:
  void Run();
  void Look();

  std::atomic<DWORD> m_processId{0};
  std::atomic<bool> m_stop{false};
  std::set<HWND> m_answered;  // closed, but maybe not gone yet
  std::mutex m_lock;
  std::vector<Observation> m_seen;
  std::thread m_thread;
};

}  // namespace scenario::wine
