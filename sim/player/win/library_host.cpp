/*
 * Runs the capture library on a thread that owns its parent window and collects the key events it
 * posts. Serve creates the window, attaches the library and then pumps messages. SetMode,
 * SetParent and the destructor send private messages to the window, so ParentProc makes the
 * library calls on the host thread. Events gather in m_events under m_lock until Take empties it.
 * When attaching fails, m_error says why and the thread ends at once.
 */
#include "sim/player/win/library_host.h"

#include <utility>

#include "contract/huxel_contract.h"
#include "sim/common/log_line.h"
#include "sim/common/win_process.h"

namespace scenario::wine {
namespace {

// Windows hands out the number at run time, the same for every program that registers this name.
// It is no constant, so ParentProc tests it with an if and not as a case.
const UINT g_keyEventMessage = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);
constexpr wchar_t kParentClass[] = L"ScenarioPlayerParent";
// Calls the player makes on the host thread.
constexpr UINT kSetModeMessage = WM_APP + 1;
constexpr UINT kSetParentMessage = WM_APP + 2;
constexpr UINT kEndMessage = WM_APP + 3;

}  // namespace

LibraryHost::LibraryHost() {
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_thread = std::thread([this, ready] { Serve(ready); });
  ::WaitForSingleObject(ready, 30000);
  ::CloseHandle(ready);
}

LibraryHost::~LibraryHost() {
  // SendMessageW returns only after ParentProc has closed the library and posted the quit, so the
  // join waits just for the loop to end. After a failed Attach, m_parent is null and there is
  // nothing to close.
  if (m_parent != nullptr) ::SendMessageW(m_parent, kEndMessage, 0, 0);
  if (m_thread.joinable()) m_thread.join();
}

void LibraryHost::Serve(HANDLE ready) {
  WNDCLASSW parentClass{};
  parentClass.lpfnWndProc = &LibraryHost::ParentProc;
  parentClass.hInstance = ::GetModuleHandleW(nullptr);
  parentClass.lpszClassName = kParentClass;
  ::RegisterClassW(&parentClass);
  m_parent = ::CreateWindowExW(0, kParentClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
  // Messages that arrive during CreateWindowExW find no host here yet, and ParentProc leaves them
  // to DefWindowProcW.
  if (m_parent != nullptr) ::SetWindowLongPtrW(m_parent, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Stored before the event is set, so the constructor wakes to a finished result.
  m_error = Attach();
  ::SetEvent(ready);
  if (!m_error.empty()) {
    if (m_parent != nullptr) ::DestroyWindow(m_parent);
    m_parent = nullptr;
    return;
  }
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

std::string LibraryHost::Attach() {
  if (m_parent == nullptr) return "no parent window";
  if (!m_huxel.Load((tessel::testing::BinFolder() + L"Huxel64.dll").c_str())) {
    return m_huxel.module == nullptr ? "Huxel64.dll could not be loaded" : "Huxel64.dll lacks an export";
  }
  m_huxel.Init();
  m_huxel.SetParentHWND(m_parent);
  return {};
}

void LibraryHost::SetMode(int mode) const { ::SendMessageW(m_parent, kSetModeMessage, static_cast<WPARAM>(mode), 0); }
void LibraryHost::SetParent(bool none) const { ::SendMessageW(m_parent, kSetParentMessage, none ? 1 : 0, 0); }

std::vector<Observation> LibraryHost::Take() {
  const std::lock_guard lock(m_lock);
  return std::exchange(m_events, {});
}

LRESULT CALLBACK LibraryHost::ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* host = reinterpret_cast<LibraryHost*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (host == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  if (message == g_keyEventMessage) {
    // Taken before the lock, so that waiting for Take does not shift the arrival time.
    const double at = tessel::sim::MillisecondsNow();
    const std::lock_guard lock(host->m_lock);
    host->m_events.push_back(
        {Stream::kEvents, "event " + Hex2(static_cast<std::uint8_t>(wParam)) + " " + std::to_string(lParam), at});
    return 0;
  }
  switch (message) {
    case kSetModeMessage:
      host->m_huxel.SetFunctionKeyMode(static_cast<int>(wParam));
      return 0;
    case kSetParentMessage:
      host->m_huxel.SetParentHWND(wParam != 0 ? nullptr : window);
      return 0;
    case kEndMessage:
      // The library closes while its parent window still exists; the quit posted last ends the
      // loop in Serve.
      host->m_huxel.Close();
      ::DestroyWindow(window);
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace scenario::wine
