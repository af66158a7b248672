#include "tray/win/tessel_messages.h"

namespace tessel {

// Registered before any window exists, so the dialog understands key events from its first message on.
const UINT KeyEventMessage = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);
const UINT TaskbarCreatedMessage = ::RegisterWindowMessageW(L"TaskbarCreated");

}  // namespace tessel
