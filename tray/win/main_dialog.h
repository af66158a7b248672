// The hidden main dialog: turns its messages into calls on CTesselDlg and owns the adapters of its ports.
#pragma once

#include <windows.h>

#include "firmware/win/wmi_firmware.h"
#include "tray/tessel_dlg.h"
#include "tray/win/capture_binding.h"
#include "tray/win/dialog_icons.h"
#include "tray/win/dialog_services.h"
#include "tray/win/mode_file.h"
#include "tray/win/system_environment.h"
#include "tray/win/system_tray.h"
#include "tray/win/tray_adapter.h"
#include "winui/dialog.h"

namespace tessel {

class MainDialog final : public winui::Dialog, public TrayOwner {
 public:
  MainDialog();

  // TrayOwner
  HWND MainWindow() const override { return hwnd(); }
  const std::wstring& ConfigFile() const override { return m_logic.ConfigFile(); }
  void ApplySavedMode() override { m_logic.ApplySavedMode(); }

 protected:
  BOOL OnInitDialog() override;
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  DialogIcons m_icons;
  CSystemTray m_TrayIcon;
  TrayAdapter m_tray;
  SystemEnvironment m_environment;
  DialogClock m_clock;
  SessionRegistration m_session;
  SupportPageShell m_shell;
  MessageBoxes m_messages;
  WmiFirmware m_firmware;
  CaptureBinding m_capture;
  ModeFile m_modeFile;
  CTesselDlg m_logic;
};

}  // namespace tessel
