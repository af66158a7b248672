// The six exports. The library state and the capture window grow here with the reader and the engine.
#include "capture/huxel_api.h"

#include "winui/app.h"

namespace {

// Registered while the library loads, before the application object exists.
const UINT KeyEventMessage = ::RegisterWindowMessageW(L"Huxel_GetKeyEvent");

class CHuxelApp final : public winui::App {};
CHuxelApp theApp;

}  // namespace

void Huxel_Init() {}
void Huxel_Close() {}
void Huxel_SetParentHWND(HWND /*parent*/) {}
void Huxel_SetParentWindow(HWND /*parent*/) {}
void Huxel_SetFunctionKeyMode(int /*mode*/) {}
void Huxel_SetMouseMask(unsigned char /*mask*/) {}

BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  if (auto* app = winui::App::Current()) {
    if (reason == DLL_PROCESS_ATTACH) return app->InitInstance();
    if (reason == DLL_PROCESS_DETACH) app->ExitInstance();
  }
  (void)KeyEventMessage;
  return TRUE;
}
