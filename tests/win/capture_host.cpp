/*
 * Runs the library inside the test process and records what it does from three callbacks. The
 * parent window collects posted key events and copied data blocks, a message hook on the
 * constructing thread notes each record message as it is taken off the queue, and a low-level
 * keyboard hook on its own thread collects injected strokes. The first two fill their lists only
 * while the constructing thread pumps messages. Strokes arrive independently of that pumping, so a
 * mutex guards them.
 */
#include "tests/win/capture_host.h"

#include <tlhelp32.h>

#include <thread>

#include "contract/huxel_contract.h"
#include "sim/common/message_pump.h"
#include "sim/common/win_process.h"
#include "tests/stress/process_counters.h"

namespace tessel::testing {
namespace {

// Windows callbacks get no object pointer, so they reach the host through this; only one host can
// be recorded at a time.
CaptureHost* g_host = nullptr;
const UINT kKeyEventMessage = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);
constexpr UINT kCaptureRecordMessage = WM_APP + 0xCA;

}  // namespace

CaptureHost::CaptureHost(const wchar_t* library) {
  g_host = this;
  WNDCLASSW parentClass{};
  parentClass.lpfnWndProc = &CaptureHost::ParentProc;
  parentClass.hInstance = ::GetModuleHandleW(nullptr);
  parentClass.lpszClassName = L"CaptureTestParent";
  ::RegisterClassW(&parentClass);
  m_parent = ::CreateWindowExW(0, L"CaptureTestParent", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
  m_hook = ::SetWindowsHookExW(WH_GETMESSAGE, &CaptureHost::GetMessageHook, nullptr, ::GetCurrentThreadId());
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Windows calls a low-level hook through the message loop of the thread that installed it, so
  // this thread keeps strokes coming even while the test's thread sleeps.
  m_hookThread = std::thread([this, ready] {
    m_hookThreadId = ::GetCurrentThreadId();
    const HHOOK hook = ::SetWindowsHookExW(WH_KEYBOARD_LL, &CaptureHost::KeyboardHook, ::GetModuleHandleW(nullptr), 0);
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the host goes on
    ::SetEvent(ready);
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    if (hook != nullptr) ::UnhookWindowsHookEx(hook);
  });
  ::WaitForSingleObject(ready, 10000);
  ::CloseHandle(ready);
  m_huxel.Load(library);
}

CaptureHost::~CaptureHost() {
  if (m_hook != nullptr) ::UnhookWindowsHookEx(m_hook);
  if (m_hookThread.joinable()) {
    ::PostThreadMessageW(m_hookThreadId, WM_QUIT, 0, 0);
    // Joining before g_host is cleared means no keyboard callback can still be using the host.
    m_hookThread.join();
  }
  if (m_parent != nullptr) ::DestroyWindow(m_parent);
  g_host = nullptr;
}

HWND CaptureHost::CaptureWindow() { return FindProcessWindow(::GetCurrentProcessId(), L"Huxel_DLL_Keyboard"); }

void CaptureHost::Pump(std::chrono::milliseconds duration) { PumpFor(duration); }

bool CaptureHost::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // The qualification matters: a bare PumpUntil would find this member and recurse without end.
  return tessel::testing::PumpUntil(done, timeout);
}

LRESULT CALLBACK CaptureHost::ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kKeyEventMessage && g_host != nullptr) {
    g_host->events.push_back({static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(lParam)});
    return 0;
  }
  if (message == WM_COPYDATA && g_host != nullptr) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const auto* bytes = static_cast<const std::uint8_t*>(data->lpData);
    // The sender's block is valid only during this call, so the bytes are copied.
    g_host->copies.push_back({data->dwData, std::vector<std::uint8_t>(bytes, bytes + data->cbData)});
    return TRUE;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK CaptureHost::GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  // PM_REMOVE keeps a message that is merely peeked at from being counted twice. Sent messages
  // bypass this hook, so beforeRecord may send a replay without re-entering it.
  if (code == HC_ACTION && wParam == PM_REMOVE && message->message == kCaptureRecordMessage && g_host != nullptr) {
    std::uint16_t header = 0;
    if (g_host->readHeaders) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(message->wParam);
      // Low byte first: E8 03 gives 0x03E8, which is sequence 1000.
      header = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    g_host->records.push_back({message->wParam, header});
    if (g_host->beforeRecord) g_host->beforeRecord(message->wParam);
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK CaptureHost::KeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  if (code == HC_ACTION && g_host != nullptr && (key->flags & LLKHF_INJECTED) != 0) {
    const std::lock_guard lock(g_host->m_strokesLock);
    g_host->m_strokes.push_back({key->vkCode, (key->flags & LLKHF_UP) != 0, std::chrono::steady_clock::now(),
                                 key->scanCode, (key->flags & LLKHF_EXTENDED) != 0});
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

std::vector<CaptureHost::Stroke> CaptureHost::Strokes() const {
  // Returns a copy taken under the lock, as the hook thread may append at any moment.
  const std::lock_guard lock(m_strokesLock);
  return m_strokes;
}

void CaptureHost::ClearStrokes() {
  const std::lock_guard lock(m_strokesLock);
  m_strokes.clear();
}

std::size_t ThreadCount() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  std::size_t count = 0;
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    // The snapshot covers the threads of the whole system, whatever process id is passed, hence
    // the filter.
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

std::size_t HandleCount() {
  // An unavailable count becomes 0, so a caller comparing two counts should also check for a
  // nonzero one.
  return stress::CountProcess(::GetCurrentProcessId(), ::GetCurrentProcess()).handles.value_or(0);
}

}  // namespace tessel::testing
