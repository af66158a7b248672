// The hidden capture window: created on the host's thread, never shown; its messages go to the library.
#pragma once

#include "capture/capture_library.h"

namespace huxel {

class Win32CaptureWindow final : public CaptureWindowPort {
 public:
  void Create(std::int32_t parentKind) override;
  void Destroy(WindowHandle window) override;
  void PostStartRows(WindowHandle window) override;
  void PostKeyEvent(WindowHandle parent, std::uint8_t code, std::uint8_t state) override;
};

}  // namespace huxel
