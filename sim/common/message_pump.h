// Serving this thread's windows while a test, benchmark or tool waits for something to happen.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace tessel::testing {

// Dispatches every message waiting for this thread.
inline void PumpMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// Serves this thread's messages until `done` holds (true) or `timeout` passes without it (false).
// Between looks it sleeps until input comes, `also` is signalled (when given) or 10 ms pass.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout, HANDLE also = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    PumpMessages();
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    ::MsgWaitForMultipleObjects(also != nullptr ? 1 : 0, also != nullptr ? &also : nullptr, FALSE,
                                static_cast<DWORD>(std::min<long long>(left.count(), 10)), QS_ALLINPUT);
  }
}

// Serves this thread's messages for `duration`.
inline void PumpFor(std::chrono::milliseconds duration) {
  PumpUntil([] { return false; }, duration);
}

}  // namespace tessel::testing
