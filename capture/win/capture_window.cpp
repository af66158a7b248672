// The hidden capture window: opens the device when created and on every device change, hands records
// to the engine and forwards touch-pad data blocks.
#include "capture/win/capture_messages.h"
#include "capture/win/library.h"

namespace huxel {
namespace {

void DispatchPostedRecord(WPARAM address) {
  // Any process on the desktop can post this message: only a record the reader posted is accepted.
  const auto claim = Ring().ClaimRecord(address);
  if (!claim) return;
  // A touch-pad host gets no key handling; the record is still released so the reader can go on.
  if (State().ParentKind == PARENT_KEYBOARD) Engine().DispatchKeyRecord(claim->record);
  RecordHandled(claim->slot);
}

void ForwardDataBlock(WPARAM address, LPARAM length) {
  COPYDATASTRUCT data{};
  data.dwData = kForwardCopyDataId;
  data.cbData = static_cast<DWORD>(static_cast<ULONG_PTR>(length) & 0xFFFFFFFFU);
  data.lpData = reinterpret_cast<void*>(address);
  ::SendMessageW(State().TouchPadParent, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

}  // namespace

void CreateCaptureWindow(const wchar_t* name) {
  if (State().CaptureWindow.load() != nullptr) return;
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &CaptureWndProc;
  windowClass.hInstance = State().Instance;
  windowClass.lpszClassName = name;
  ::RegisterClassW(&windowClass);  // after a close the class is still registered: that failure is fine
  // Top-level and overlapped (style 0) so that it receives the broadcast device changes; never shown.
  const HWND window =
      ::CreateWindowExW(0, name, name, 0, 5000, 5000, 0, 0, nullptr, nullptr, State().Instance, nullptr);
  if (window == nullptr) return;
  ::ShowWindow(window, SW_HIDE);
  ::UpdateWindow(window);
}

LRESULT CALLBACK CaptureWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  switch (message) {
    case WM_CREATE:
      State().CaptureWindow.store(hwnd);
      OpenCaptureDevice();
      break;
    case WM_DEVICECHANGE:
      OpenCaptureDevice();  // nothing while the device is open
      break;
    case WM_CAPTURE_FORWARD:
      ForwardDataBlock(wParam, lParam);
      break;
    case WM_CAPTURE_RECORD:
      DispatchPostedRecord(wParam);
      break;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace huxel
