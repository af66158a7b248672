// Application object: one per module, reached through Current() from the entry point.
#pragma once

#include <windows.h>

namespace winui {

class App {
 public:
  App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  virtual ~App();

  // For a program: runs the whole life and returns FALSE when no message loop of its own should follow.
  // For a library: called when it is loaded.
  virtual BOOL InitInstance() { return TRUE; }
  // For a library: called when it is unloaded.
  virtual int ExitInstance() { return 0; }

  static App* Current() noexcept;
};

}  // namespace winui
