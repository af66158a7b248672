#include "capture/win/monitor_factory.h"

#include "monitor/win/config_adapters.h"

namespace huxel {

std::int32_t Win32MonitorFactory::ReadMonitorSwitch() { return huxel::ReadMonitorSwitch(m_module); }

MonitorPort* Win32MonitorFactory::CreateMonitor() {
  // The path is rebuilt at every write, from the library's own module.
  m_monitor = huxel::CreateMonitor(m_module, m_library, m_library.Devices(),
                                   [module = m_module] { return ModuleIniPath(module); });
  return m_monitor.get();
}

}  // namespace huxel
