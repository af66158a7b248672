// The run-time binding of Huxel64.dll: four exports, each call skipped when its export is missing.
#pragma once

#include <windows.h>

#include "contract/huxel_contract.h"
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
  const winui::Dialog& m_host;
  HMODULE m_module = nullptr;  // never unloaded: the library lives as long as the process
  huxel::InitExport m_init = nullptr;
  huxel::CloseExport m_close = nullptr;
  huxel::SetParentExport m_setParent = nullptr;
  huxel::SetFunctionKeyModeExport m_setMode = nullptr;
};

}  // namespace tessel
