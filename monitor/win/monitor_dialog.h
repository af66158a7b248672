// The "Huxel Monitor" dialog (template 1000): the capture library's diagnostic log with the host's
// window handles, the "TPMX flag" box and OK that rewrite the configuration file, and the device and
// usage editors whose controls the template keeps hidden and disabled.
//
// Threads: the dialog belongs to the thread that creates it and must be destroyed there. Every
// MonitorPort call from another thread (the reader's plug, device-kind and mode rows) is carried out on
// the dialog's thread by a sent message, whole, and returns when that thread has served it; see
// MonitorPort for what this asks of whoever waits for the reader. Rows are queued and shown in batches
// when the dialog's thread is idle (see LogModel), so logging costs the keys next to nothing. What the
// dialog decides is MonitorModel's; this class reads its controls and translates.
//
// Keys: the dialog runs on its host's thread, whose message loop is the host's own and calls
// IsDialogMessage only for the host's dialogs. While the monitor exists, a message hook on its thread
// hands the keyboard messages aimed at the monitor or its controls to IsDialogMessage (Tab, Shift+Tab,
// Enter for OK, Esc) and leaves the host's loop a WM_NULL in their place, so none is handled twice.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor/device_table.h"
#include "monitor/monitor_model.h"
#include "monitor/monitor_ports.h"
#include "monitor/win/config_adapters.h"
#include "monitor/win/log_list.h"
#include "winui/dialog.h"

namespace huxel {

class xMonitor final : public winui::Dialog, public MonitorPort, private MonitorView {
 public:
  // `resources`: the module that holds template 1000. The host, the device table and the provider
  // must outlive the monitor.
  xMonitor(HINSTANCE resources, MonitorHost& host, DeviceTable& devices, IniPathProvider iniPath);
  ~xMonitor() override;

  // Creates the window, modeless and without parent, on the calling thread; not shown yet.
  bool Create();

  // MonitorPort.
  void AddRawKeyRow(std::span<const std::uint8_t> report, std::int32_t mode) override;
  void AddPostRow(std::uint8_t code, std::uint8_t state) override;
  void AddRawTouchRow(std::span<const std::uint8_t> block) override;
  void AddModeRow(std::int32_t mode) override;
  void AddDeviceRow(DeviceEvent event) override;
  void AddBatteryRow(std::uint8_t status) override;
  void SetKeyboardParent(std::uintptr_t handle) override;
  void SetTouchPadParent(std::uintptr_t handle) override;

  // Layout 1 touch pad, 2 keyboard; other values change nothing.
  void SetLogColumns(std::int32_t layout);
  // Rows show in the log when the dialog's thread is idle (within kLogFlushDelayMs); this shows the
  // queued ones at once. Call on the dialog's thread.
  void FlushRows();

 protected:
  BOOL OnInitDialog() override;
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void OnOK() override { OnOkClicked(); }
  // Esc (and the IDCANCEL of a close): the dialog goes away without saving anything, as users expect
  // of Esc; like OK it is only hidden, and the window lives until the library destroys it.
  void OnCancel() override;

 private:
  void DoDataExchange();
  void OnOkClicked();
  void OnAddClicked();
  void OnDelClicked();
  void OnLogDoubleClicked();
  void OnModifyClicked();
  void OnBatteryClicked();
  // The "X" and "O" buttons.
  void OnMaskClicked();
  void OnUnmaskClicked();

  // MonitorView.
  bool StartFlushTimer() override;
  void StopFlushTimer() override;
  void ShowParentHandle(ParentKind parent, const std::wstring& text) override;
  void InsertDevice(std::size_t at, const DeviceEntry& entry) override;
  void RemoveDevice(std::size_t at) override;
  void SizeDeviceColumns() override;
  void EnableDel(bool enabled) override;
  void Hide() override;
  void ReportSaveFailure(const std::wstring& path, std::uint32_t systemError) override;

  void InstallKeyHook();
  void RemoveKeyHook();

  void AddRow(MonitorRow row);
  // Runs `work` on the dialog's thread: at once there, by a sent message from any other thread.
  void RunOnDialogThread(const std::function<void()>& work);
  bool TakeRegistered(const std::function<void()>* work);
  std::wstring EditText(HWND edit, std::size_t maxChars = 0) const;

  MonitorHost& m_host;
  PrivateProfile m_profile;
  Win32Base64Environment m_base64Environment;
  CBase64 m_encoder{m_base64Environment};
  LogList m_logList;
  MonitorModel m_model;
  DWORD m_dialogThread = 0;
  HHOOK m_keyHook = nullptr;
  std::atomic<HWND> m_hWindow{nullptr};  // read by other threads; cleared when the window goes
  std::mutex m_inFlightLock;
  std::vector<const std::function<void()>*> m_inFlight;

  // Controls, in the order the class binds them.
  HWND m_hDeviceList = nullptr;
  HWND m_hTpmxBox = nullptr;
  HWND m_hDeviceNameEdit = nullptr;
  HWND m_hVidEdit = nullptr;
  HWND m_hPidEdit = nullptr;
  HWND m_hDelButton = nullptr;
  // The log list binds here, into m_logList (declared above: the model is made with it).
  HWND m_hTouchPadParentEdit = nullptr;
  HWND m_hKeyboardParentEdit = nullptr;
  HWND m_hUsagePageEdit = nullptr;
  HWND m_hUsageEdit = nullptr;
};

// Creates the monitor from template 1000 in `resources`, modeless with no parent, and shows it; null
// when the window cannot be created. Destroying the object (on this thread) destroys the window.
std::unique_ptr<xMonitor> CreateMonitor(HINSTANCE resources, MonitorHost& host, DeviceTable& devices,
                                        IniPathProvider iniPath);

}  // namespace huxel
