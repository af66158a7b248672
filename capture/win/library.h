// The capture library's state, one instance per process, and the pieces that act on it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "capture/action_engine.h"
#include "capture/batch_ring.h"

namespace huxel {

enum : std::int32_t { PARENT_NONE = 0, PARENT_KEYBOARD = 1, PARENT_TOUCHPAD = 2 };

struct LibraryState {
  std::int32_t ParentKind = PARENT_NONE;
  HWND KeyboardParent = nullptr;
  HWND TouchPadParent = nullptr;
  std::atomic<HWND> CaptureWindow{nullptr};  // the reader posts to it
  HINSTANCE Instance = nullptr;
};

LibraryState& State();
// The action engine; its mode is the library's FunctionKeyMode.
ActionEngine& Engine();
// Where the reader receives batches; lives as long as the library.
BatchRing& Ring();

// "Huxel_GetKeyEvent", registered while the library loads.
extern const UINT KeyEventMessage;

// Capture window.
void CreateCaptureWindow(const wchar_t* name);
LRESULT CALLBACK CaptureWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// Driver access and the reader thread.
void OpenCaptureDevice();
void StopReader();
void SendFunctionKeyMode(std::int32_t mode);
void SetDeviceMask(std::uint8_t mask);
std::uint8_t QueryFeatureReport();
// The window handled (or dropped) a record of this slot.
void RecordHandled(std::size_t slot);

}  // namespace huxel
