/*
 * Tracks the most recently constructed App, until its destruction, for Current().
 */
#include "winui/app.h"

namespace winui {
namespace {
App* g_current = nullptr;
}

App::App() { g_current = this; }
App::~App() {
  if (g_current == this) g_current = nullptr;
}
App* App::Current() noexcept { return g_current; }

}  // namespace winui
