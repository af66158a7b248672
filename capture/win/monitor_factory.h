// The configuration file's monitor switch and the monitor dialog, for the library's one instance.
#pragma once

#include <memory>

#include "capture/capture_library.h"
#include "monitor/win/monitor_dialog.h"

namespace huxel {

class Win32MonitorFactory final : public MonitorFactoryPort {
 public:
  std::int32_t ReadMonitorSwitch() override;
  MonitorPort* CreateMonitor() override;
  void DestroyMonitor() override { m_monitor.reset(); }

 private:
  std::unique_ptr<xMonitor> m_monitor;
};

}  // namespace huxel
