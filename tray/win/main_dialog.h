// The hidden main dialog: turns its messages into calls on CTesselDlg and implements its ports.
#pragma once

#include <windows.h>

#include "firmware/win/wmi_firmware.h"
#include "tray/tessel_dlg.h"
#include "tray/win/capture_binding.h"
#include "tray/win/mode_file.h"
#include "tray/win/system_tray.h"
#include "winui/dialog.h"

namespace tessel {

class MainDialog final : public winui::Dialog,
                         public TrayOwner,
                         private HostPort,
                         private MessagePort,
                         private TrayView {
 public:
  MainDialog();

  // TrayOwner
  HWND MainWindow() const override { return hwnd(); }
  const std::wstring& ConfigFile() const override { return m_logic.m_strConfigFile; }
  void ApplySavedMode() override { m_logic.ApplySavedMode(); }

 protected:
  BOOL OnInitDialog() override;
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  // HostPort
  void SetWindowIcons() override;
  std::wstring ModuleFileName() override;
  unsigned SystemMajorVersion() override;
  void Sleep(unsigned milliseconds) override;
  void RegisterSessionNotification() override;
  std::wstring ReadProfileString(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                 std::wstring_view fallback) override;
  std::wstring Widen(std::string_view text) override;
  void SetTimer(unsigned id, unsigned periodMs) override;
  void KillTimer(unsigned id) override;
  void OpenSupportPage(const std::wstring& address) override;
  // MessagePort
  void ShowMessage(std::string_view text) override;
  // TrayView
  void SetOwner() override;
  void SetEnabled(bool enabled) override;
  bool AddTrayIcon(TrayImage image, int id) override;
  void ChangeIcon(TrayImage image) override;
  void MarkDefaultItem(int position) override;
  void ShowModeBalloon(bool special) override;

  HICON IconFor(TrayImage image) const;

  HICON m_hIcon;
  HICON m_hIconSpecial;
  HICON m_hIconStandard;
  CSystemTray m_TrayIcon;
  WmiFirmware m_firmware;
  CaptureBinding m_capture;
  ModeFile m_modeFile;
  CTesselDlg m_logic;
};

}  // namespace tessel
