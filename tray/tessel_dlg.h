// The main window's behaviour: start-up sequence and mode switching. The hidden Win32 dialog
// (tray/win/main_dialog.h) owns one of these and implements its ports.
#pragma once

#include <cstdint>
#include <string>

#include "tray/ports.h"

namespace tessel {

// Capture-library function-key modes (the library's own numbering).
inline constexpr std::int32_t kLibraryModeSpecial = 0;
inline constexpr std::int32_t kLibraryModeStandard = 1;

inline constexpr std::wstring_view kConfigFileName = L"FnKeyConfig.ini";

struct TesselPorts {
  HostPort& host;
  FirmwarePort& firmware;
  TrayView& tray;
  CaptureLink& capture;
  MessagePort& messages;
  ModeFilePort& modeFile;
};

class CTesselDlg {
 public:
  explicit CTesselDlg(TesselPorts ports) : m_ports(ports) {}

  // The start-up sequence; runs once the dialog window exists. Returns TRUE (1).
  int OnInitDialog();

  void OnSpecialMode() { SwitchMode(true); }
  void OnStandardMode() { SwitchMode(false); }
  void ApplySavedMode();
  // 1 special, 0 standard, -1 no mode (file neither valid nor creatable).
  int ReadModeFile();

  bool m_bWmiReady = false;
  std::wstring m_strConfigFile;
  std::wstring m_strSupportUrl;
  MachineIdentity m_identity;
  int m_bShowBalloon = 0;

 private:
  void SwitchMode(bool special);
  void ReportWriteFailure(int result);
  int WriteModeCommand(std::uint8_t command, std::span<const std::uint8_t> data);

  TesselPorts m_ports;
};

}  // namespace tessel
