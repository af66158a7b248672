/*
 * Records injected key strokes through a low-level hook. The constructor starts a thread that runs
 * Serve, which installs the hook and pumps messages until the destructor posts WM_QUIT. Windows
 * runs Hook on that same thread, where it appends to m_strokes under m_lock, and Take empties the
 * list from the caller's thread.
 */
#include "sim/player/win/key_observer.h"

#include <utility>

#include "sim/common/log_line.h"
#include "sim/player/notebook_observations.h"

namespace scenario::wine {
namespace {
KeyObserver* g_observer = nullptr;  // the hook procedure has no context of its own
}

KeyObserver::KeyObserver() {
  g_observer = this;
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_thread = std::thread([this, ready] { Serve(ready); });
  ::WaitForSingleObject(ready, 10000);
  ::CloseHandle(ready);
}

KeyObserver::~KeyObserver() {
  ::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
  // Joined before g_observer is cleared, so no hook call can still be using the observer when its
  // members go.
  if (m_thread.joinable()) m_thread.join();
  if (g_observer == this) g_observer = nullptr;
}

void KeyObserver::Serve(HANDLE ready) {
  m_threadId = ::GetCurrentThreadId();
  m_hook = ::SetWindowsHookExW(WH_KEYBOARD_LL, &KeyObserver::Hook, ::GetModuleHandleW(nullptr), 0);
  MSG message;
  ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts the quit
  ::SetEvent(ready);
  // The hook is called only while this thread waits for messages.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  if (m_hook != nullptr) ::UnhookWindowsHookEx(m_hook);
}

LRESULT CALLBACK KeyObserver::Hook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  // Strokes without the injected flag, such as those from real keys, are passed on unrecorded.
  if (code == HC_ACTION && g_observer != nullptr && (key->flags & LLKHF_INJECTED) != 0) {
    const std::lock_guard lock(g_observer->m_lock);
    g_observer->m_strokes.push_back(StrokeObservation(static_cast<std::uint8_t>(key->vkCode),
                                                      (key->flags & LLKHF_UP) != 0, tessel::sim::MillisecondsNow(),
                                                      key->scanCode, (key->flags & LLKHF_EXTENDED) != 0));
  }
  // Passing the stroke on keeps the hook a mere onlooker: the programs still receive it.
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

std::vector<Observation> KeyObserver::Take() {
  const std::lock_guard lock(m_lock);
  return std::exchange(m_strokes, {});
}

}  // namespace scenario::wine
