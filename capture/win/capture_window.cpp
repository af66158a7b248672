// The hidden capture window: opens the device when created and on every device change, hands records
// to the engine and forwards touch-pad data blocks.
#include <cstddef>
#include <cstdint>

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

void ForwardDataBlock(WPARAM address, LPARAM length) {
  const auto size = static_cast<std::size_t>(static_cast<ULONG_PTR>(length) & 0xFFFFFFFFU);
  // The message can come from any process on the desktop: an address that is not readable memory of
  // ours would make the copy for the receiver fault inside the host. Such a block is dropped.
  if (!IsReadable(address, size)) return;
  COPYDATASTRUCT data{};
  data.dwData = kForwardCopyDataId;
  data.cbData = static_cast<DWORD>(size);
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
