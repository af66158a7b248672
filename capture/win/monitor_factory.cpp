#include "capture/win/monitor_factory.h"

#include "capture/win/library.h"
#include "monitor/win/config_adapters.h"

namespace huxel {

std::int32_t Win32MonitorFactory::ReadMonitorSwitch() { return huxel::ReadMonitorSwitch(LibraryInstance()); }

MonitorPort* Win32MonitorFactory::CreateMonitor() {
  // The path is rebuilt at every write, from the library's own module.
  m_monitor = huxel::CreateMonitor(LibraryInstance(), Library(), Library().Devices(),
                                   [] { return ModuleIniPath(LibraryInstance()); });
  return m_monitor.get();
}

}  // namespace huxel
