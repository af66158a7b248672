// The run-time binding of Huxel64.dll: four exports, each call skipped when its export is missing.
#pragma once

#include <windows.h>

#include "tray/ports.h"
#include "winui/dialog.h"

namespace tessel {

class CaptureBinding final : public CaptureLink {
 public:
  // The library attaches to the host's window, which exists once the dialog is initialised.
  explicit CaptureBinding(const winui::Dialog& host) : m_host(host) {}
  void Load() override;
  void Init() override;
  void SetParentToHost() override;
  void SetFunctionKeyMode(std::int32_t mode) override;
  void Close() override;

 private:
  using NoArgument = void(__cdecl*)();
  using WindowArgument = void(__cdecl*)(HWND);
  using ModeArgument = void(__cdecl*)(int);

  const winui::Dialog& m_host;
  HMODULE m_module = nullptr;  // never unloaded: the library lives as long as the process
  NoArgument m_init = nullptr;
  NoArgument m_close = nullptr;
  WindowArgument m_setParent = nullptr;
  ModeArgument m_setMode = nullptr;
};

}  // namespace tessel
