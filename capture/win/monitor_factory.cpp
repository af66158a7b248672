#include "capture/win/monitor_factory.h"

#include "monitor/win/config_adapters.h"

namespace huxel {

bool Win32MonitorFactory::MonitorSwitchOn() { return ReadMonitorSwitch(m_module) != 0; }

MonitorPort* Win32MonitorFactory::CreateMonitor() {
  // The path is rebuilt at every write, from the library's own module.
  m_monitor = huxel::CreateMonitor(m_module, m_library, m_library.Devices(),
                                   [module = m_module] { return ModuleIniPath(module); });
  return m_monitor.get();
}

}  // namespace huxel
