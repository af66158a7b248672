// The main window's behaviour: start-up sequence and mode switching. The hidden Win32 dialog
// (tray/win/main_dialog.h) owns one of these and implements its ports.
#pragma once

#include <cstdint>
#include <string>

#include "contract/huxel_contract.h"
#include "tray/ports.h"

namespace tessel {

inline constexpr std::wstring_view kConfigFileName = L"FnKeyConfig.ini";

// Repeat timers of hot keys 5 and 6 on the main window.
inline constexpr unsigned kHotKey5Timer = 5;
inline constexpr unsigned kHotKey6Timer = 6;
inline constexpr unsigned kHotKeyRepeatMs = 150;

// Session change events handled by the main window.
inline constexpr std::uintptr_t kConsoleConnect = 1;
inline constexpr std::uintptr_t kConsoleDisconnect = 2;

struct TesselPorts {
  WindowIconPort& windowIcons;
  EnvironmentPort& environment;
  ClockPort& clock;
  SessionPort& session;
  ShellPort& shell;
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

  // Key event from the capture library: code and state (1 press, 0 release). Returns 1.
  int OnKeyEvent(std::uintptr_t code, std::intptr_t state);
  // Hot key 0 (support page) to 5 (firmware commands).
  void RunHotKey(int index);
  void OnTimer(std::uintptr_t id);
  void OnSessionChange(std::uintptr_t event);

  // Firmware reachable; gates every firmware access. Fixed by OnInitDialog.
  [[nodiscard]] bool WmiReady() const { return m_bWmiReady; }
  // "FnKeyConfig.ini" next to the program file.
  [[nodiscard]] const std::wstring& ConfigFile() const { return m_strConfigFile; }
  // The configured support address with its placeholders replaced; empty without firmware.
  [[nodiscard]] const std::wstring& SupportUrl() const { return m_strSupportUrl; }
  [[nodiscard]] const MachineIdentity& Identity() const { return m_identity; }
  // 1 when a mode change shows its balloon: not while ApplySavedMode runs.
  [[nodiscard]] int ShowBalloon() const { return m_bShowBalloon; }

 private:
  void SwitchMode(bool special);
  void ReportWriteFailure(int result);
  // A refused write is reported and the caller goes on.
  void WriteModeCommand(std::uint8_t command, std::span<const std::uint8_t> data);

  TesselPorts m_ports;
  bool m_bWmiReady = false;
  std::wstring m_strConfigFile;
  std::wstring m_strSupportUrl;
  MachineIdentity m_identity;
  int m_bShowBalloon = 0;
};

}  // namespace tessel
