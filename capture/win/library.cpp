// Library state, the engine's Win32 ports, the application object and the six exports.
#include "capture/win/library.h"

#include "capture/huxel_api.h"
#include "capture/win/capture_messages.h"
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
  Engine().VolumeRepeatProc();
}
void CALLBACK LongPressTimerProc(HWND /*hwnd*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) noexcept {
  Engine().LongPressProc();
}

// Timers on the capture window, with timer procedures. Without a window there is no timer: SetTimer
// with a null window would make a thread timer with another id.
class CaptureWindowTimers final : public TimerPort {
 public:
  std::uintptr_t SetTimer(unsigned id, unsigned periodMs) override {
    const HWND window = State().CaptureWindow.load();
    if (window == nullptr) return 0;
    return ::SetTimer(window, id, periodMs, id == kVolumeRepeatTimer ? &VolumeTimerProc : &LongPressTimerProc);
  }
  void KillTimer(unsigned id) override {
    if (const HWND window = State().CaptureWindow.load()) ::KillTimer(window, id);
  }
};

class ParentNotifier final : public HostNotifier {
 public:
  bool HasParent() const override { return State().KeyboardParent != nullptr; }
  void Post(std::uint8_t code, std::uint8_t state) override {
    ::PostMessageW(State().KeyboardParent, KeyEventMessage, code, state);
  }
};

// Order matters: the message is registered before the application object exists.
LibraryState g_state;
KeyboardOutput g_keys;
CaptureWindowTimers g_timers;
ParentNotifier g_notifier;
ActionEngine g_engine(g_keys, g_timers, g_notifier);
BatchRing g_ring;

class CHuxelApp final : public winui::App {
 public:
  BOOL InitInstance() override { return TRUE; }
  int ExitInstance() override { return 0; }
};

}  // namespace

const UINT KeyEventMessage = ::RegisterWindowMessageW(kKeyEventMessageName);

namespace {
CHuxelApp theApp;
}

LibraryState& State() { return g_state; }
ActionEngine& Engine() { return g_engine; }
BatchRing& Ring() { return g_ring; }

}  // namespace huxel

using namespace huxel;

void Huxel_Init() noexcept {
  Engine().SetMode(MODE_SPECIAL);
  // After a keyboard attach and a close the device reopens at once; the first attach opens it when
  // its capture window is created.
  if (State().ParentKind == PARENT_KEYBOARD) OpenCaptureDevice();
}

void Huxel_SetParentHWND(HWND parent) noexcept {
  State().ParentKind = PARENT_KEYBOARD;
  CreateCaptureWindow(kKeyboardWindowName);
  State().KeyboardParent = parent;
}

void Huxel_SetParentWindow(HWND parent) noexcept {
  State().ParentKind = PARENT_TOUCHPAD;
  CreateCaptureWindow(kTouchPadWindowName);
  State().TouchPadParent = parent;
}

void Huxel_SetFunctionKeyMode(int mode) noexcept {
  Engine().SetMode(mode);
  SendFunctionKeyMode(mode);
}

void Huxel_SetMouseMask(unsigned char mask) noexcept { SetDeviceMask(mask); }

void Huxel_Close() noexcept {
  if (State().ParentKind == PARENT_KEYBOARD) {
    // The release request is a closing keyboard host's last word to the driver.
    Engine().SetMode(MODE_RELEASED);
    SendFunctionKeyMode(MODE_RELEASED);
  }
  StopReader();
  if (const HWND window = State().CaptureWindow.load()) {
    // Destroys the window with its timers and every record message still queued for it.
    ::SendMessageW(window, WM_CLOSE, 0, 0);
    State().CaptureWindow.store(nullptr);
  }
  // No queued record can reach a window any more: the next reader starts with a free ring.
  Ring().Reset();
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    State().Instance = instance;
    ::DisableThreadLibraryCalls(instance);
    if (auto* app = winui::App::Current()) return app->InitInstance();
  } else if (reason == DLL_PROCESS_DETACH) {
    if (auto* app = winui::App::Current()) app->ExitInstance();
  }
  return TRUE;
}
