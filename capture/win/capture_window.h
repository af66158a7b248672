// The hidden capture window: created on the host's thread, never shown; its messages go to the library
// it was made for, which the window keeps in its user data.
#pragma once

#include <windows.h>

#include "capture/capture_library.h"

namespace huxel {

class Win32CaptureWindow final : public CaptureWindowPort {
 public:
  // `instance`: the module the window classes are registered for. `keyEventMessage`: the registered
  // key-event message. The library must outlive every window this makes.
  Win32CaptureWindow(HINSTANCE instance, UINT keyEventMessage, CaptureLibrary& library)
      : m_instance(instance), m_keyEventMessage(keyEventMessage), m_library(library) {}

  void Create(std::int32_t parentKind) override;
  void Destroy(WindowHandle window) override;
  void PostStartRows(WindowHandle window) override;
  void PostKeyEvent(WindowHandle parent, std::uint8_t code, std::uint8_t state) override;

 private:
  HINSTANCE m_instance;
  UINT m_keyEventMessage;
  CaptureLibrary& m_library;
};

// The library a capture window of Win32CaptureWindow serves (its user data); null before its WM_NCCREATE.
CaptureLibrary* LibraryOfWindow(HWND window);

}  // namespace huxel
