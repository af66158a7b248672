// The configuration file's monitor switch and the monitor dialog, for the library the root made: part
// of the root, the one place of the library that reaches into monitor/win.
#pragma once

#include <windows.h>

#include <memory>

#include "capture/capture_library.h"
#include "monitor/win/monitor_dialog.h"

namespace huxel {

class Win32MonitorFactory final : public MonitorFactoryPort {
 public:
  // `module`: the library's own module, which holds the dialog's template and names the folder of the
  // configuration file. The library is the monitor's host and holds its device table; it must outlive
  // the factory.
  Win32MonitorFactory(HINSTANCE module, CaptureLibrary& library) : m_module(module), m_library(library) {}

  bool MonitorSwitchOn() override;
  MonitorPort* CreateMonitor() override;
  void DestroyMonitor() override { m_monitor.reset(); }

 private:
  HINSTANCE m_module;
  CaptureLibrary& m_library;
  std::unique_ptr<xMonitor> m_monitor;
};

}  // namespace huxel
