#include "capture/win/capture_window.h"

#include <cstddef>
#include <cstdint>

#include "capture/win/capture_messages.h"
#include "capture/win/window_handles.h"

namespace huxel {
namespace {

// True when every byte of the range lies in committed, readable memory of this process.
bool IsReadable(std::uintptr_t address, std::size_t length) {
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  if (address == 0 || address + length < address) return false;
  for (std::uintptr_t at = address; at < address + length;) {
    MEMORY_BASIC_INFORMATION region{};
    if (::VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof(region)) == 0) return false;
    if (region.State != MEM_COMMIT || (region.Protect & kReadable) == 0 || (region.Protect & PAGE_GUARD) != 0) {
      return false;
    }
    at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  }
  return true;
}

void ForwardDataBlock(CaptureLibrary& library, WPARAM address, LPARAM length) {
  const auto size = static_cast<std::size_t>(static_cast<ULONG_PTR>(length) & 0xFFFFFFFFU);
  // The message can come from any process on the desktop: an address that is not readable memory of
  // ours would make the copy for the receiver fault inside the host. Such a block is dropped.
  if (!IsReadable(address, size)) return;
  COPYDATASTRUCT data{};
  data.dwData = kForwardCopyDataId;
  data.cbData = static_cast<DWORD>(size);
  data.lpData = reinterpret_cast<void*>(address);
  ::SendMessageW(AsHwnd(library.TouchPadParent()), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  library.OnBlockForwarded(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(address), size));
}

LRESULT CALLBACK CaptureWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (message == WM_NCCREATE) {
    // The library comes with the creation; every later message finds it here.
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  CaptureLibrary* library = LibraryOfWindow(hwnd);
  if (library == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      library->OnWindowCreated(AsHandle(hwnd));
      break;
    case WM_NCDESTROY:
      library->OnWindowDestroyed(AsHandle(hwnd));
      break;
    case WM_DEVICECHANGE:
      library->OnDeviceChange();  // nothing while the device is open and read
      break;
    case WM_CAPTURE_FORWARD:
      ForwardDataBlock(*library, wParam, lParam);
      break;
    case WM_CAPTURE_RECORD:
      library->OnRecordPosted(wParam);
      break;
    case WM_CAPTURE_READER_END:
      library->OnReaderEnded();
      break;
    case WM_CAPTURE_START_ROWS:
      library->OnStartRows();
      break;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

CaptureLibrary* LibraryOfWindow(HWND window) {
  return reinterpret_cast<CaptureLibrary*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Win32CaptureWindow::Create(std::int32_t parentKind) {
  const wchar_t* name = parentKind == PARENT_TOUCHPAD ? kTouchPadWindowName : kKeyboardWindowName;
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &CaptureWndProc;
  windowClass.hInstance = m_instance;
  windowClass.lpszClassName = name;
  ::RegisterClassW(&windowClass);  // after a close the class is still registered: that failure is fine
  // Top-level and overlapped (style 0) so that it receives the broadcast device changes; never shown.
  const HWND window = ::CreateWindowExW(0, name, name, 0, 5000, 5000, 0, 0, nullptr, nullptr, m_instance, &m_library);
  if (window == nullptr) return;
  ::ShowWindow(window, SW_HIDE);
  ::UpdateWindow(window);
}

void Win32CaptureWindow::Destroy(WindowHandle window) { ::SendMessageW(AsHwnd(window), WM_CLOSE, 0, 0); }

void Win32CaptureWindow::PostStartRows(WindowHandle window) {
  ::PostMessageW(AsHwnd(window), WM_CAPTURE_START_ROWS, 0, 0);
}

void Win32CaptureWindow::PostKeyEvent(WindowHandle parent, std::uint8_t code, std::uint8_t state) {
  ::PostMessageW(AsHwnd(parent), m_keyEventMessage, code, state);
}

}  // namespace huxel
