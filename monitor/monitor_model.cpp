#include "monitor/monitor_model.h"

namespace huxel {

std::wstring SaveFailureText(std::wstring_view path, std::wstring_view reason) {
  std::wstring text = L"The settings could not be saved to\n";
  text += path;
  text += L"\n\n";
  text += reason;
  return text;
}

void MonitorModel::ShowDevices() {
  std::size_t at = 0;
  for (const DeviceEntry& entry : m_devices.Entries()) m_view.InsertDevice(at++, entry);
  m_view.SizeDeviceColumns();
  // The template creates Del disabled; a table with entries enables it.
  m_view.EnableDel(m_devices.DeviceCount() > 0);
}

void MonitorModel::AddRow(MonitorRow row) {
  const bool first = m_log.Queue(std::move(row));
  const bool full = m_log.PendingRows() >= kLogMaxQueuedRows;
  // Without a timer the rows go in one by one.
  if (full || (first && !m_view.StartFlushTimer())) FlushRows();
}

void MonitorModel::FlushRows() {
  m_view.StopFlushTimer();
  m_log.Flush();
}

void MonitorModel::Refit() {
  FlushRows();
  m_log.Refit();
  m_view.SizeDeviceColumns();
}

void MonitorModel::SetParent(ParentKind parent, std::uintptr_t handle) {
  SetLogColumns(parent == ParentKind::Keyboard ? LOG_LAYOUT_KEYBOARD : LOG_LAYOUT_TOUCHPAD);
  m_view.ShowParentHandle(parent, ParentHandleText(handle));
}

void MonitorModel::SetLogColumns(std::int32_t layout) {
  const auto columns = LogColumns(layout);
  if (!columns.empty()) m_log.SetColumns(columns);
}

void MonitorModel::Ok(bool monitorChecked, std::wstring_view usagePage, std::wstring_view usage) {
  if (const auto path = m_iniPath()) {
    const auto failure =
        CaptureConfigWriter(m_profile, m_encoder).Rewrite(*path, monitorChecked, m_devices, usagePage, usage);
    if (failure) {
      // Hiding now would look like a save: the dialog stays, and the user is told why.
      m_view.ReportSaveFailure(*path, failure->systemError);
      return;
    }
  }
  // A modeless dialog ended this way is only hidden: the library keeps it and its rows go on.
  if (!monitorChecked) m_view.Hide();
}

void MonitorModel::Modify(std::wstring_view usagePage, std::wstring_view usage) {
  const auto path = m_iniPath();
  if (!path) return;
  if (const auto failure = CaptureConfigWriter(m_profile, m_encoder).WriteUsage(*path, usagePage, usage)) {
    m_view.ReportSaveFailure(*path, failure->systemError);
  }
}

DeviceAddResult MonitorModel::AddDevice(std::wstring_view name, std::wstring_view vid, std::wstring_view pid) {
  // An entry without room for its texts is refused whole: nothing is added, the editors keep the texts.
  const DeviceAddResult result = m_devices.Add(name, vid, pid);
  if (result != DeviceAddResult::Added) return result;
  const auto count = static_cast<std::size_t>(m_devices.DeviceCount());
  m_view.InsertDevice(count - 1, m_devices.Entries().back());
  m_view.SizeDeviceColumns();
  if (count == 1) m_view.EnableDel(true);
  return result;
}

void MonitorModel::DelDevice(std::optional<std::size_t> selected) {
  if (!selected) return;
  m_view.RemoveDevice(*selected);
  m_devices.Del(*selected);
  if (m_devices.DeviceCount() == 0) m_view.EnableDel(false);
}

}  // namespace huxel
