// Huxel64.dll loaded by a test or benchmark host, its exports bound as the tray program binds them.
#pragma once

#include <windows.h>

#include "contract/huxel_contract.h"

namespace tessel::sim {

struct HuxelExports {
  HMODULE module = nullptr;
  huxel::InitExport Init = nullptr;
  huxel::CloseExport Close = nullptr;
  huxel::SetParentExport SetParentHWND = nullptr;
  huxel::SetFunctionKeyModeExport SetFunctionKeyMode = nullptr;
  huxel::SetParentExport SetParentWindow = nullptr;  // the touch-pad host's attach; only some hosts use it

  // The library beside the program, or the copy at `path` (with a Huxel.ini of its own next to it).
  bool Load(const wchar_t* path = L"Huxel64.dll") {
    module = ::LoadLibraryW(path);
    if (module == nullptr) return false;
    Init = Bind<huxel::InitExport>(huxel::kInitExportName);
    Close = Bind<huxel::CloseExport>(huxel::kCloseExportName);
    SetParentHWND = Bind<huxel::SetParentExport>(huxel::kSetParentHwndExportName);
    SetFunctionKeyMode = Bind<huxel::SetFunctionKeyModeExport>(huxel::kSetFunctionKeyModeExportName);
    SetParentWindow = Bind<huxel::SetParentExport>(huxel::kSetParentWindowExportName);
    return Init != nullptr && Close != nullptr && SetParentHWND != nullptr && SetFunctionKeyMode != nullptr;
  }

 private:
  template <typename Function>
  Function Bind(const char* name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  }
};

}  // namespace tessel::sim
