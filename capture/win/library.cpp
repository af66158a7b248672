// The library's one instance, the engine's Win32 ports, the application object and the six exports.
#include "capture/win/library.h"

#include "capture/huxel_api.h"
#include "capture/win/capture_device.h"
#include "capture/win/capture_window.h"
#include "capture/win/monitor_factory.h"
#include "winui/app.h"

namespace huxel {
namespace {

// keybd_event with the virtual-key code as scan code; every call yields right after.
class KeyboardOutput final : public KeyOutputPort {
 public:
  void KeybdEvent(std::uint8_t vk, bool keyUp) override {
    ::keybd_event(vk, vk, keyUp ? KEYEVENTF_KEYUP : 0, 0);
    ::Sleep(0);
  }
};

void CALLBACK VolumeTimerProc(HWND /*hwnd*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) noexcept {
  Library().Engine().VolumeRepeatProc();
}
void CALLBACK LongPressTimerProc(HWND /*hwnd*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) noexcept {
  Library().Engine().LongPressProc();
}

// Timers on the capture window, with timer procedures. Without a window there is no timer: SetTimer
// with a null window would make a thread timer with another id.
class CaptureWindowTimers final : public TimerPort {
 public:
  std::uintptr_t SetTimer(unsigned id, unsigned periodMs) override {
    const HWND window = AsHwnd(Library().CaptureWindow());
    if (window == nullptr) return 0;
    return ::SetTimer(window, id, periodMs, id == kVolumeRepeatTimer ? &VolumeTimerProc : &LongPressTimerProc);
  }
  void KillTimer(unsigned id) override {
    if (const HWND window = AsHwnd(Library().CaptureWindow())) ::KillTimer(window, id);
  }
};

class CHuxelApp final : public winui::App {
 public:
  BOOL InitInstance() override { return TRUE; }
  int ExitInstance() override { return 0; }
};

HINSTANCE g_instance = nullptr;

}  // namespace

// Order matters: the message is registered before the application object exists.
const UINT KeyEventMessage = ::RegisterWindowMessageW(kKeyEventMessageName);

namespace {
CHuxelApp theApp;
KeyboardOutput g_keys;
CaptureWindowTimers g_timers;
Win32CaptureDevice g_device;
Win32CaptureWindow g_window;
Win32MonitorFactory g_monitors;
CaptureLibrary g_library(g_device, g_window, g_monitors, g_keys, g_timers);
}  // namespace

CaptureLibrary& Library() { return g_library; }
HINSTANCE LibraryInstance() { return g_instance; }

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
    huxel::g_instance = instance;
    ::DisableThreadLibraryCalls(instance);
    if (auto* app = winui::App::Current()) return app->InitInstance();
  } else if (reason == DLL_PROCESS_DETACH) {
    if (auto* app = winui::App::Current()) app->ExitInstance();
  }
  return TRUE;
}
