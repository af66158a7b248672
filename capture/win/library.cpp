// The library's root: the one instance per process, made when the library loads, with its Win32
// adapters, each handed what it works with; and the six exports, which call it.
#include <windows.h>

#include <optional>

#include "capture/huxel_api.h"
#include "capture/win/capture_device.h"
#include "capture/win/capture_window.h"
#include "capture/win/engine_ports.h"
#include "capture/win/monitor_factory.h"
#include "capture/win/window_handles.h"
#include "contract/huxel_contract.h"

namespace huxel {
namespace {

// The library and its adapters refer to each other. The adapters are made first and only keep the
// library's address, which they use no sooner than the library calls them.
struct HuxelLibrary {
  explicit HuxelLibrary(HINSTANCE module)
      : timers(Unconstructed()),
        device(Unconstructed()),
        window(module, ::RegisterWindowMessageW(kKeyEventMessageName), Unconstructed()),
        monitors(module, Unconstructed()),
        library(device, window, monitors, keys, timers) {}

  // The library's address while it is not made yet: to be kept, never used.
  CaptureLibrary& Unconstructed() { return library; }

  KeyboardOutput keys;
  CaptureWindowTimers timers;
  Win32CaptureDevice device;
  Win32CaptureWindow window;
  Win32MonitorFactory monitors;
  CaptureLibrary library;
};

// Made at load and left to the runtime's teardown at unload, as a static object would be.
std::optional<HuxelLibrary> g_huxel;

CaptureLibrary& Library() { return g_huxel->library; }

}  // namespace
}  // namespace huxel

using huxel::AsHandle;
using huxel::Library;

void Huxel_Init() noexcept { Library().Init(); }
void Huxel_SetParentHWND(HWND parent) noexcept { Library().SetParentHWND(AsHandle(parent)); }
void Huxel_SetParentWindow(HWND parent) noexcept { Library().SetParentWindow(AsHandle(parent)); }
void Huxel_SetFunctionKeyMode(int mode) noexcept { Library().SetFunctionKeyMode(mode); }
void Huxel_SetMouseMask(unsigned char mask) noexcept { Library().SetMouseMask(mask); }
void Huxel_Close() noexcept { Library().Close(); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    ::DisableThreadLibraryCalls(instance);
    // Nothing else happens at load: no window, no device, no thread.
    huxel::g_huxel.emplace(instance);
  }
  return TRUE;
}
