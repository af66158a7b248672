// What the "Huxel Monitor" dialog decides, apart from its window: when queued log rows go into the list,
// which layout and handle box a parent call sets, what OK, Modify, Add and Del write or erase in the
// configuration file and the device table, and how the device list and its Del button follow. The
// Win32 dialog (monitor/win/monitor_dialog.h) reads its controls, carries calls over to its thread and
// translates the view calls below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/base64.h"
#include "monitor/capture_config.h"
#include "monitor/device_table.h"
#include "monitor/log_model.h"
#include "monitor/monitor_rows.h"

namespace huxel {

// Rows queued beyond this are put into the list at once, so the queue stays bounded while key records
// keep the dialog's thread busy.
inline constexpr std::size_t kLogMaxQueuedRows = 2000;

// The dialog's caption, which its message boxes carry too.
inline constexpr wchar_t kMonitorTitle[] = L"Huxel Monitor";

// What the message box of a failed save says: the file's path and the system's reason.
std::wstring SaveFailureText(std::wstring_view path, std::wstring_view reason);

// Where the configuration file is, asked again at every write.
using IniPathProvider = std::function<std::optional<std::wstring>()>;

// The host window a parent call names.
enum class ParentKind { Keyboard, TouchPad };

// The dialog's controls besides the log, and the log's flush timer.
class MonitorView {
 public:
  virtual ~MonitorView() = default;
  // Starts the timer that flushes the log once the thread is idle; false when it could not be started.
  virtual bool StartFlushTimer() = 0;
  virtual void StopFlushTimer() = 0;
  // The handle text in the box of that parent.
  virtual void ShowParentHandle(ParentKind parent, const std::wstring& text) = 0;
  // A device-list row with the entry's name, VID and PID texts.
  virtual void InsertDevice(std::size_t at, const DeviceEntry& entry) = 0;
  // Deselects and deletes a device-list row.
  virtual void RemoveDevice(std::size_t at) = 0;
  // Full-row selection, and the three columns sized to header and contents.
  virtual void SizeDeviceColumns() = 0;
  virtual void EnableDel(bool enabled) = 0;
  // Ends the modeless dialog: it is hidden, and the object with its log stays.
  virtual void Hide() = 0;
  // Tells the user, in a message box of the dialog, that the configuration file could not be written,
  // with its path and the system's reason for the error code.
  virtual void ReportSaveFailure(const std::wstring& path, std::uint32_t systemError) = 0;
};

class MonitorModel {
 public:
  // Every reference must outlive the model.
  MonitorModel(MonitorView& view, LogView& log, DeviceTable& devices, ProfilePort& profile, CBase64& encoder,
               IniPathProvider iniPath)
      : m_view(view),
        m_log(log),
        m_devices(devices),
        m_profile(profile),
        m_encoder(encoder),
        m_iniPath(std::move(iniPath)) {}

  // The device list as the dialog opens: a row per entry, sized; Del enabled only with entries.
  void ShowDevices();

  // A row is queued; the first since a flush starts the flush timer (the rows go at once when it cannot
  // be started), and a full queue flushes at once.
  void AddRow(MonitorRow row);
  // Stops the timer and puts the queued rows into the list.
  void FlushRows();
  // The parent's layout (keyboard or touch-pad columns, which empties the log) and its handle text.
  void SetParent(ParentKind parent, std::uintptr_t handle);
  // A layout of monitor_rows.h; other values change nothing.
  void SetLogColumns(std::int32_t layout);
  void ClearLog() { m_log.Clear(); }
  // After a change of scale: the queued rows go in, then the log's and the device list's columns are
  // fitted again.
  void Refit();

  // OK: the file rewritten with "TPMX" when the box is checked, the device table and the usage; an
  // unchecked box hides the dialog. A file that cannot be rewritten (see CaptureConfigWriter) is
  // reported and the dialog stays as it is, shown, so the user sees that nothing was saved and can
  // still uncheck, retry or leave with Esc. Without a usable path nothing is written, as at load.
  void Ok(bool monitorChecked, std::wstring_view usagePage, std::wstring_view usage);
  // Modify: only "RegUP", into the file as it is; a failed write is reported as OK's is.
  void Modify(std::wstring_view usagePage, std::wstring_view usage);
  // Add: an entry that fits is appended to the table and the list; the first one enables Del. What
  // the table refuses changes nothing.
  DeviceAddResult AddDevice(std::wstring_view name, std::wstring_view vid, std::wstring_view pid);
  // Del: the selected entry goes from the list and the table; the last one disables Del. Nothing
  // without a selection.
  void DelDevice(std::optional<std::size_t> selected);

 private:
  MonitorView& m_view;
  LogModel m_log;
  DeviceTable& m_devices;
  ProfilePort& m_profile;
  CBase64& m_encoder;
  IniPathProvider m_iniPath;
};

}  // namespace huxel
