// The tray program's controller: start-up sequence, mode switching, hot keys and sessions. The hidden
// Win32 dialog (tray/win/main_dialog.h) turns its messages into calls on it; the adapters of its
// ports come from the program's root.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "common/diagnostic_sink.h"
#include "contract/huxel_contract.h"
#include "firmware/firmware_commands.h"
#include "firmware/firmware_port.h"
#include "resources/event_ids.h"
#include "tray/policy.h"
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
  common::DiagnosticSink& diagnostics;  // every failure shown to the user and every fact, for a support engineer
  PolicyPort& policy;
};

class TesselController {
 public:
  explicit TesselController(TesselPorts ports) : m_ports(ports), m_firmware(ports.firmware) {}

  // The start-up sequence; runs once the dialog window exists. Returns TRUE (1).
  int OnInitDialog();

  // A command of the tray menu; true when it was one of the two mode items.
  bool OnCommand(unsigned id);
  void OnSpecialMode() { RunModeWork(ModeWork::ChooseSpecial); }
  void OnStandardMode() { RunModeWork(ModeWork::ChooseStandard); }
  void ApplySavedMode();
  // The stored mode; none when the file is neither valid nor creatable.
  std::optional<FunctionMode> ReadModeFile();

  // Key event from the capture library: code and state (1 press, 0 release). Returns 1.
  int OnKeyEvent(std::uintptr_t code, std::intptr_t state);
  // Hot key 0 (support page) to 5 (firmware commands).
  void RunHotKey(int index);
  void OnTimer(std::uintptr_t id);
  void OnSessionChange(std::uintptr_t event);
  // The program's one end: the dialog closed or destroyed by any route (also by an installer that
  // replaces the files), or the user's session ending. The capture library releases the driver first,
  // then the hot-key repeats stop and the icon leaves the notification area, all before the process
  // goes. Only the first call acts; after it nothing attaches the library, applies a mode or starts a
  // repeat again (a session's end leaves the process running until the system ends it).
  void OnEnd();
  [[nodiscard]] bool Ended() const { return m_bEnded; }
  // A setting changed; `area` is the text the broadcast names ("Policy" for a Group Policy refresh).
  void OnSettingChange(std::wstring_view area);
  // The Group Policy values are read again; what changed is reported and applied at once, or once the
  // mode application under way is done.
  void OnPolicyChanged();

  // Firmware reachable; gates every firmware access. Fixed by OnInitDialog.
  [[nodiscard]] bool WmiReady() const { return m_bWmiReady; }
  // "FnKeyConfig.ini" next to the program file.
  [[nodiscard]] const std::wstring& ConfigFile() const { return m_strConfigFile; }
  // The configured support address with its placeholders replaced; empty without firmware.
  [[nodiscard]] const std::wstring& SupportUrl() const { return m_strSupportUrl; }
  [[nodiscard]] const MachineIdentity& Identity() const { return m_identity; }
  // Whether a mode change shows its balloon: not while ApplySavedMode runs.
  [[nodiscard]] bool ShowBalloon() const { return m_bShowBalloon; }
  // The administrator's settings in force.
  [[nodiscard]] const Policy& ActivePolicy() const { return m_policy; }
  // The mode last applied and where it came from.
  [[nodiscard]] const ModeChoice& AppliedMode() const { return m_applied; }

 private:
  // One mode application at a time. A failure's message box runs a nested message loop, in which a
  // policy refresh, a menu choice, a resume or a reconnection can arrive: each waits, in the order it
  // came, and runs once the application under way is done, so the outer one cannot write its mode
  // over what the later one decided.
  enum class ModeWork { Refresh, Reapply, ChooseSpecial, ChooseStandard };
  void RunModeWork(ModeWork work);
  void DoModeWork(ModeWork work);
  // A choice from the menu: saved, written to the firmware and the library, with a balloon.
  void SwitchMode(FunctionMode mode);
  void ApplySavedModeNow();
  void RefreshPolicyNow();
  // `save`: into the mode state file; an enforced mode is not, so the user's choice stays there.
  void ApplyMode(FunctionMode mode, bool save);
  // A refused write of firmware command `command` is reported and the caller goes on.
  void ReportWriteFailure(FirmwareResult result, std::uint8_t command);
  // To the diagnostic sinks first (a box waits for the user), then in a message box unless the
  // administrator keeps firmware failures out of them.
  void ReportFailure(const std::string& line, EventId id, std::vector<std::string> strings);
  void ReportFact(EventId id, std::vector<std::string> strings, std::string line);
  // Takes `values` as the settings in force: reports `notes`, locks or frees the menu, sets the address.
  void TakePolicy(const PolicyValues& values, const std::vector<PolicyNote>& notes);
  // F1_URL, or the policy's address, with the identity in its placeholders.
  void PrepareSupportAddress();

  TesselPorts m_ports;
  FirmwareCommands m_firmware;
  bool m_bWmiReady = false;
  std::wstring m_strConfigFile;
  std::wstring m_strSupportUrl;
  MachineIdentity m_identity;
  bool m_bShowBalloon = false;
  bool m_bEnded = false;
  bool m_bApplyingMode = false;
  std::deque<ModeWork> m_waitingWork;
  PolicyValues m_policyValues;                    // the values in force; never an unreadable key's
  std::optional<std::uint32_t> m_policyKeyError;  // the key's last read failed with this code
  Policy m_policy;
  ModeChoice m_applied;
};

}  // namespace tessel
