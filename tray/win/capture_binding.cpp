#include "tray/win/capture_binding.h"

#include "winui/system_functions.h"

namespace tessel {
namespace {

template <typename Function>
Function Bind(HMODULE module, const char* name) {
  // GetProcAddress hands back a generic function pointer; the export's true type is known by name.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

void CaptureBinding::Load() {
  // From the program's own folder only (or the system's): a missing or renamed library is not looked
  // for in the current folder or along the PATH, where anyone may have put one.
  m_module = winui::LoadBesideProgram(L"Huxel64.dll");
  if (m_module == nullptr) return;  // without the library the program runs on; no key events arrive
  m_init = Bind<huxel::InitExport>(m_module, huxel::kInitExportName);
  m_close = Bind<huxel::CloseExport>(m_module, huxel::kCloseExportName);
  m_setParent = Bind<huxel::SetParentExport>(m_module, huxel::kSetParentHwndExportName);
  m_setMode = Bind<huxel::SetFunctionKeyModeExport>(m_module, huxel::kSetFunctionKeyModeExportName);
}

void CaptureBinding::Init() {
  if (m_init != nullptr) m_init();
}
void CaptureBinding::SetParentToHost() {
  if (m_setParent != nullptr) m_setParent(m_host.hwnd());
}
void CaptureBinding::SetFunctionKeyMode(std::int32_t mode) {
  if (m_setMode != nullptr) m_setMode(mode);
}
void CaptureBinding::Close() {
  if (m_close != nullptr) m_close();
}

}  // namespace tessel
