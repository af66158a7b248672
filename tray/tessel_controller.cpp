#include "tray/tessel_controller.h"

#include <utility>

#include "tray/support_url.h"
#include "tray/tray_messages.h"
#include "version.h"

namespace tessel {
namespace {

constexpr unsigned kFirmwarePauseMs = 10;

constexpr std::uintptr_t kFirstHotKeyCode = huxel::HotKeyCode(1);
constexpr std::uintptr_t kHotKey5Code = huxel::HotKeyCode(5);
constexpr std::uintptr_t kHotKey6Code = huxel::HotKeyCode(6);

std::wstring FolderOf(const std::wstring& path) {
  const auto slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

const char* ModeText(const std::optional<FunctionMode>& mode) {
  if (!mode) return "none";
  return *mode == FunctionMode::Special ? "Special function mode" : "Standard F1-F12 mode";
}

// The menu position of a mode's item in menu 131.
int ItemOf(FunctionMode mode) { return mode == FunctionMode::Special ? 0 : 1; }

std::string HexResult(FirmwareResult result) {
  return common::WithResult("", static_cast<std::uint32_t>(result.Code()));
}

}  // namespace

int TesselController::OnInitDialog() {
  auto& environment = m_ports.environment;
  // Each call into the world may serve messages sent to this thread, the end among them: every step
  // looks whether it came before it goes on.
  m_ports.windowIcons.SetWindowIcons();
  if (m_bEnded) return 1;
  // The tray reaches the configuration path and ApplySavedMode through its owner, so it is set first.
  m_ports.tray.SetOwner();
  if (m_bEnded) return 1;
  m_bWmiReady = true;
  m_strConfigFile = FolderOf(environment.ModuleFileName()) + std::wstring(kConfigFileName);
  if (m_bEnded) return 1;
  // Before anything is shown or applied: the policy decides the menu, the boxes and the address.
  m_policyValues = m_ports.policy.ReadPolicy();
  m_step = StartStep::Connect;
  Advance();
  return 1;
}

void TesselController::Advance() {
  while (!m_bEnded && m_step != StartStep::Running) {
    if (!RunStep(m_step) || m_bEnded) return;
    m_step = NextStep(m_step);
  }
  if (m_step == StartStep::Running && !m_bEnded && std::exchange(m_bPolicyPending, false)) OnPolicyChanged();
}

bool TesselController::RunStep(StartStep step) {
  auto& firmware = m_ports.firmware;
  switch (step) {
    case StartStep::Connect:
      if (!firmware.Connect().Succeeded()) m_bWmiReady = false;
      return true;
    case StartStep::AddIcon:
      return AddIconStep();
    case StartStep::TakePolicy: {
      const PolicyValues values = m_policyValues;
      m_policyValues = {};
      TakePolicy(values, ReadPolicy(values).notes);
      return true;
    }
    case StartStep::Register:
      // Before anything captures: a disconnect that comes once the library holds the keyboard is seen.
      RegisterSession();
      if (m_bEnded) return false;
      m_ports.session.RegisterForRestart();
      return true;
    case StartStep::Attach:
      m_bConsole = m_ports.session.IsConsoleSession();
      Carry(DecideCapture(SessionEvent::Start, m_bConsole, m_bAttached));
      return true;
    case StartStep::Identity: {
      if (!m_bWmiReady) return true;
      const auto result = firmware.ReadSmbiosData();
      if (m_bEnded) return false;
      if (!result.Succeeded()) {
        // The box runs a loop of its own, in which the end can come.
        ReportFailure(common::WithResult("Read MSSmBios fail ", static_cast<std::uint32_t>(result.Code())),
                      kEventSmbiosReadFailed, {HexResult(result)});
        if (m_bEnded) return false;
      }
      m_identity = firmware.ParseSystemInfo();
      if (m_bEnded) return false;
      PrepareSupportAddress();
      return true;
    }
    case StartStep::ApplyMode: {
      if (m_bWmiReady) {
        RunModeWork(ModeWork::Reapply);
      } else {
        m_ports.tray.ChangeIcon(TrayImage::Standard);
        if (m_bEnded) return false;
        if (m_bAttached) m_ports.capture.SetFunctionKeyMode(huxel::MODE_STANDARD);
        m_applied = {FunctionMode::Standard, ModeSource::None};
      }
      if (m_bEnded) return false;
      const char* mode = ModeText(m_applied.mode);
      const char* source = ModeSourceName(m_applied.source);
      ReportFact(kEventStarted, {TESSEL_FILE_VERSION_TEXT, mode, source},
                 std::string("Tessel " TESSEL_FILE_VERSION_TEXT " started: ") + mode + " (from " + source + ")");
      return true;
    }
    case StartStep::Running:
      break;
  }
  return true;
}

bool TesselController::AddIconStep() {
  auto& tray = m_ports.tray;
  if (m_ports.environment.SystemMajorVersion() >= 4) tray.SetEnabled(true);
  if (m_bEnded) return false;
  const bool added = tray.AddTrayIcon(TrayImage::Main, m_bWmiReady ? kTrayIdWithFirmware : kTrayIdWithoutFirmware);
  if (m_bEnded) {
    // The end came while the shell was adding it (the call is a message to another process, and
    // messages sent to this thread are served meanwhile): the end found no icon to remove.
    if (added) tray.RemoveTrayIcon();
    return false;
  }
  if (added) {
    SetStartTimer(m_bStartTimer, kStartIconTimer, false);
    return true;
  }
  if (++m_iconTries >= kIconTriesBeforeGoingOn) {
    // No notification area yet (or none in this shell): the keyboard gets its mode without the icon,
    // which the start timer goes on trying.
    m_bIconPending = true;
    SetStartTimer(m_bStartTimer, kStartIconTimer, true);
    return true;
  }
  SetStartTimer(m_bStartTimer, kStartIconTimer, true);
  return false;
}

void TesselController::TryLateIcon() {
  auto& tray = m_ports.tray;
  TrayImage image = TrayImage::Main;
  if (m_applied.mode) image = *m_applied.mode == FunctionMode::Special ? TrayImage::Special : TrayImage::Standard;
  const bool added = tray.AddTrayIcon(image, m_bWmiReady ? kTrayIdWithFirmware : kTrayIdWithoutFirmware);
  if (m_bEnded) {
    if (added) tray.RemoveTrayIcon();
    return;
  }
  if (!added) return;
  m_bIconPending = false;
  SetStartTimer(m_bStartTimer, kStartIconTimer, false);
}

void TesselController::SetStartTimer(bool& running, unsigned id, bool run) {
  if (running == run) return;
  running = run;
  if (run) {
    m_ports.clock.SetTimer(id, kStartRetryMs);
  } else {
    m_ports.clock.KillTimer(id);
  }
}

void TesselController::RegisterSession() {
  m_bRegistered = m_ports.session.RegisterSessionNotification();
  // Refused early in a session: tried again on a timer, and once it takes, the console is looked at
  // again for the events missed meanwhile.
  if (!m_bEnded) SetStartTimer(m_bSessionTimer, kSessionRegisterTimer, !m_bRegistered);
}

void TesselController::Carry(const CaptureDecision& decision) {
  auto& capture = m_ports.capture;
  if (decision.detach) {
    capture.Close();
    m_bAttached = false;
  }
  if (decision.stopRepeats) {
    m_ports.clock.KillTimer(kHotKey5Timer);
    m_ports.clock.KillTimer(kHotKey6Timer);
  }
  if (decision.attach) {
    // Each call may serve sent messages (the library's window and its device are made here), among
    // them the end: nothing more is loaded or attached after it.
    if (!m_bLoaded) {
      capture.Load();
      m_bLoaded = true;
      if (m_bEnded) return;
    }
    capture.Init();
    if (!m_bEnded) capture.SetParentToHost();
    if (m_bEnded) {
      // The end's close came before what these calls made: that goes too.
      capture.Close();
      return;
    }
    m_bAttached = true;
  }
  if (decision.applyMode && m_step == StartStep::Running) ApplySavedMode();
}

void TesselController::PrepareSupportAddress() {
  auto& environment = m_ports.environment;
  const std::wstring configured =
      m_policy.supportUrl ? *m_policy.supportUrl
                          : environment.ReadProfileString(m_strConfigFile, L"F1_URL", L"url", kDefaultUrlMarker);
  m_strSupportUrl = PrepareSupportUrl(configured, environment.Widen(PercentEncode(m_identity.sku)),
                                      environment.Widen(PercentEncode(m_identity.serial)));
}

void TesselController::TakePolicy(const PolicyValues& values, const std::vector<PolicyNote>& notes) {
  // Reported once for each failure in a row, not at every refresh while it lasts.
  if (values.keyError) {
    if (m_policyKeyError != values.keyError) {
      const PolicyNote note = UnreadableKeyNote(*values.keyError);
      ReportFact(kEventPolicyIgnored, {note.name, note.detail}, "Policy " + note.name + " is ignored: " + note.detail);
    }
    m_policyKeyError = values.keyError;
    return;
  }
  m_policyKeyError.reset();
  const std::optional<FunctionMode> lockedBefore = m_policy.enforcedMode;
  m_policyValues = values;
  m_policy = ReadPolicy(values).policy;
  for (const PolicyNote& note : notes) {
    ReportFact(note.applied ? kEventPolicyApplied : kEventPolicyIgnored, {note.name, note.detail},
               "Policy " + note.name + (note.applied ? " applies: " : " is ignored: ") + note.detail);
  }
  // Menu 132 has the standard item alone, which is never chosen: nothing to lock there.
  if (!m_bWmiReady || m_policy.enforcedMode == lockedBefore) return;
  if (m_policy.enforcedMode) {
    m_ports.tray.LockModeItem(ItemOf(*m_policy.enforcedMode));
  } else {
    m_ports.tray.LockModeItem(std::nullopt);
  }
}

void TesselController::OnSettingChange(std::wstring_view area) {
  if (IsPolicyRefresh(area)) OnPolicyChanged();
}

void TesselController::OnPolicyChanged() {
  if (m_bEnded) return;
  if (m_step != StartStep::Running) {
    m_bPolicyPending = true;  // the start takes the policy in its own order
    return;
  }
  RunModeWork(ModeWork::Refresh);
}

void TesselController::RefreshPolicyNow() {
  const PolicyValues values = m_ports.policy.ReadPolicy();
  if (values.keyError) {
    TakePolicy(values, {});
    return;
  }
  m_policyKeyError.reset();
  if (values == m_policyValues) return;  // Group Policy refreshes every 90 minutes, mostly with no change
  const std::optional<FunctionMode> enforcedBefore = m_policy.enforcedMode;
  TakePolicy(values, ChangedNotes(m_policyValues, values));
  if (!m_bWmiReady) return;
  PrepareSupportAddress();
  // A mode enforced, changed or given back to the users applies at once, as at a resume: the icon and
  // the menu show it, without a balloon.
  if (m_policy.enforcedMode != enforcedBefore) ApplySavedModeNow();
}

void TesselController::RunModeWork(ModeWork work) {
  if (m_bApplyingMode) {
    m_waitingWork.push_back(work);
    return;
  }
  m_bApplyingMode = true;
  DoModeWork(work);
  while (!m_waitingWork.empty() && !m_bEnded) {
    const ModeWork next = m_waitingWork.front();
    m_waitingWork.pop_front();
    DoModeWork(next);
  }
  m_waitingWork.clear();  // after the end, nothing waiting applies
  m_bApplyingMode = false;
}

void TesselController::DoModeWork(ModeWork work) {
  switch (work) {
    case ModeWork::Refresh:
      RefreshPolicyNow();
      break;
    case ModeWork::Reapply:
      ApplySavedModeNow();
      break;
    case ModeWork::ChooseSpecial:
    case ModeWork::ChooseStandard:
      SwitchMode(work == ModeWork::ChooseSpecial ? FunctionMode::Special : FunctionMode::Standard);
      break;
  }
}

bool TesselController::OnCommand(unsigned id) {
  // The single item of menu 132 (32772) only shows the mode: choosing it does nothing.
  if (id == ID_MODE_SPECIAL) {
    OnSpecialMode();
    return true;
  }
  if (id == ID_MODE_STANDARD) {
    OnStandardMode();
    return true;
  }
  return false;
}

void TesselController::ReportFact(EventId id, std::vector<std::string> strings, std::string line) {
  m_ports.diagnostics.Report({id.number, static_cast<std::uint8_t>(id.type), std::move(strings), std::move(line)});
}

void TesselController::ReportFailure(const std::string& line, EventId id, std::vector<std::string> strings) {
  ReportFact(id, std::move(strings), line);
  // After the end no box waits for a user who is signing out.
  if (m_policy.showFirmwareErrors && !m_bEnded) m_ports.messages.ShowMessage(line);
}

void TesselController::ReportWriteFailure(FirmwareResult result, std::uint8_t command) {
  if (result.Succeeded()) return;
  ReportFailure(common::WithResult("Write fail! ", static_cast<std::uint32_t>(result.Code())),
                kEventFirmwareWriteFailed, {std::to_string(command), HexResult(result)});
}

void TesselController::SwitchMode(FunctionMode mode) {
  if (!m_bWmiReady || m_bEnded) return;
  // An enforced mode is the administrator's: neither item changes it.
  if (m_policy.enforcedMode) return;
  ApplyMode(mode, Save::Choice);
  m_applied = {mode, ModeSource::File};
}

void TesselController::ReportModeFileFailure(std::uint32_t error) {
  ReportFact(kEventModeFileWriteFailed, {common::WithResult("", error)},
             common::WithResult("The mode state file could not be written: error ", error));
}

void TesselController::ApplyMode(FunctionMode mode, Save save) {
  const bool special = mode == FunctionMode::Special;
  auto& tray = m_ports.tray;
  auto& modeFile = m_ports.modeFile;
  if (save != Save::No) {
    modeFile.EnsureFolder();
    if (m_bEnded) return;
    const std::uint32_t error = modeFile.Write(special ? "mode=1" : "mode=0");
    if (m_bEnded) return;
    // The mode is applied all the same: the keys follow the choice until the next start reads the file.
    if (error != 0 && save == Save::Choice) ReportModeFileFailure(error);
  }
  tray.ChangeIcon(special ? TrayImage::Special : TrayImage::Standard);
  if (m_bEnded) return;
  tray.MarkDefaultItem(special ? 0 : 1);
  if (m_bEnded) return;
  // The firmware is the machine's and the console's: a remote session saves its users' choice (the
  // console's program applies it at its next connect, resume or start) and shows it, nothing more.
  if (m_bConsole) {
    ReportWriteFailure(m_firmware.SelectModeSetting(), kFirmwareSelect);
    if (m_bEnded) return;  // the end came in the failure's box
    m_ports.clock.Sleep(kFirmwarePauseMs);
    if (m_bEnded) return;
    ReportWriteFailure(m_firmware.WriteMode(mode), kFirmwareFunction);
    if (m_bEnded) return;
  }
  if (m_bAttached) m_ports.capture.SetFunctionKeyMode(special ? huxel::MODE_SPECIAL : huxel::MODE_STANDARD);
  if (m_bShowBalloon && !m_bEnded) tray.ShowModeBalloon(special);
}

std::optional<FunctionMode> TesselController::ReadModeFile() {
  auto& modeFile = m_ports.modeFile;
  modeFile.EnsureFolder();
  if (m_bEnded) return std::nullopt;
  if (std::string line; modeFile.ReadFirstLine(line)) {
    if (line.size() >= 6 && (line[5] == '0' || line[5] == '1')) {
      return line[5] == '1' ? FunctionMode::Special : FunctionMode::Standard;
    }
  }
  if (m_bEnded) return std::nullopt;  // nothing is repaired after the end
  // Missing, short or invalid content becomes special function mode and the file is repaired.
  const std::uint32_t error = modeFile.Write("mode=1");
  if (error == 0) return FunctionMode::Special;
  if (!m_bEnded) ReportModeFileFailure(error);
  return std::nullopt;
}

void TesselController::ApplySavedMode() {
  if (m_bEnded) return;  // a resume or the start-up's last step after a close in its message box
  // A resume or a policy change during the start: the start applies the mode in its own last step.
  if (m_step != StartStep::Running) return;
  RunModeWork(ModeWork::Reapply);
}

void TesselController::ApplySavedModeNow() {
  auto& clock = m_ports.clock;
  if (m_bEnded) return;
  if (!m_bWmiReady) {
    if (m_bAttached) m_ports.capture.SetFunctionKeyMode(huxel::MODE_STANDARD);
    return;
  }
  m_bShowBalloon = false;
  if (m_bConsole) {
    ReportWriteFailure(m_firmware.BeginApplyingMode(), kFirmwareFunction);
    if (m_bEnded) return;
  }
  // An enforced mode leaves the file alone: it keeps the users' choice for when the policy goes.
  const ModeChoice choice =
      m_policy.enforcedMode ? ChooseMode(m_policy, std::nullopt) : ChooseMode(m_policy, ReadModeFile());
  if (m_bEnded) return;
  if (choice.mode) ApplyMode(*choice.mode, choice.source == ModeSource::File ? Save::Again : Save::No);
  if (m_bEnded) return;
  m_applied = choice;
  if (m_bConsole) {
    clock.Sleep(kFirmwarePauseMs);
    if (m_bEnded) return;
    ReportWriteFailure(m_firmware.EndApplyingMode(), kFirmwareConclude);
    if (m_bEnded) return;
    clock.Sleep(kFirmwarePauseMs);
  }
  m_bShowBalloon = true;
}

int TesselController::OnKeyEvent(std::uintptr_t code, std::intptr_t state) {
  auto& clock = m_ports.clock;
  // A press posted before the end would start a repeat whose release never comes; one posted before a
  // disconnect, handled while the library is away (or anyone's in a session that never captures),
  // is not the console user's key.
  if (m_bEnded || !m_bAttached) return 1;
  if (state == huxel::KEY_STATE_PRESS) {
    if (code >= kFirstHotKeyCode && code <= kHotKey6Code) {
      m_hotKeyFailureReported[code - kFirstHotKeyCode] = false;  // each press reports its own failure
      RunHotKey(static_cast<int>(code - kFirstHotKeyCode));
    }
    // Setting a running timer again restarts its period.
    if (code == kHotKey5Code) clock.SetTimer(kHotKey5Timer, kHotKeyRepeatMs);
    if (code == kHotKey6Code) clock.SetTimer(kHotKey6Timer, kHotKeyRepeatMs);
  } else if (state == huxel::KEY_STATE_RELEASE) {
    if (code == kHotKey5Code) clock.KillTimer(kHotKey5Timer);
    if (code == kHotKey6Code) clock.KillTimer(kHotKey6Timer);
  }
  return 1;
}

void TesselController::RunHotKey(int index) {
  if (!m_bWmiReady || index < 0 || index > 5) return;
  if (index > 0) {
    // No box: a held key repeats every 150 ms. The event and the debugger line, once per press.
    const FirmwareResult result = m_firmware.RunHotKey(index);
    bool& reported = m_hotKeyFailureReported[static_cast<std::size_t>(index)];
    if (result.Succeeded() || reported) return;
    reported = true;
    const std::string key = std::to_string(index + 1);
    ReportFact(kEventHotKeyWriteFailed, {key, HexResult(result)},
               common::WithResult("Hot key " + key + ": Write fail! ", static_cast<std::uint32_t>(result.Code())));
    return;
  }
  const std::wstring address =
      SelectsBuiltInUrl(m_strSupportUrl)
          ? m_ports.environment.Widen(BuildBuiltInSupportUrl(m_identity.sku, m_identity.serial))
          : m_strSupportUrl;
  // Where Internet Explorer is removed, the page opens in the browser the user chose for addresses.
  const std::uint32_t browserError = m_ports.shell.OpenSupportPage(address);
  if (browserError == 0) return;
  const std::uint32_t handlerError = m_ports.shell.OpenWithDefaultHandler(address);
  if (handlerError == 0) return;
  ReportFact(kEventSupportPageFailed, {common::WithResult("", browserError), common::WithResult("", handlerError)},
             common::WithResult("The support page could not be opened: iexplore.exe error ", browserError) +
                 common::WithResult(", default handler error ", handlerError));
}

void TesselController::OnTimer(std::uintptr_t id) {
  if (m_bEnded) return;
  if (id == kHotKey5Timer) RunHotKey(4);
  if (id == kHotKey6Timer) RunHotKey(5);
  if (id == kStartIconTimer) {
    if (m_step == StartStep::AddIcon) {
      Advance();
    } else if (m_bIconPending) {
      TryLateIcon();
    }
  }
  if (id == kSessionRegisterTimer && m_bSessionTimer) {
    RegisterSession();
    // Connects and disconnects may have passed unseen: the console is looked at now.
    if (m_bRegistered && StepDone(m_step, StartStep::Attach)) {
      m_bConsole = m_ports.session.IsConsoleSession();
      Carry(DecideCapture(SessionEvent::Registered, m_bConsole, m_bAttached));
    }
  }
}

void TesselController::OnSessionChange(std::uintptr_t event) {
  if (m_bEnded) return;  // the release stays the driver's last mode request
  if (event != kConsoleConnect && event != kConsoleDisconnect) return;
  m_bConsole = m_ports.session.IsConsoleSession();
  // Before its attach step the start looks at the console itself.
  if (!StepDone(m_step, StartStep::Register)) return;
  Carry(DecideCapture(event == kConsoleConnect ? SessionEvent::ConsoleConnect : SessionEvent::ConsoleDisconnect,
                      m_bConsole, m_bAttached));
}

void TesselController::OnEnd() {
  if (m_bEnded) return;
  m_bEnded = true;
  m_ports.capture.Close();
  m_bAttached = false;
  m_ports.clock.KillTimer(kHotKey5Timer);
  m_ports.clock.KillTimer(kHotKey6Timer);
  if (m_bStartTimer) m_ports.clock.KillTimer(kStartIconTimer);
  if (m_bSessionTimer) m_ports.clock.KillTimer(kSessionRegisterTimer);
  m_bStartTimer = m_bSessionTimer = false;
  m_ports.tray.RemoveTrayIcon();
  ReportFact(kEventEnded, {TESSEL_FILE_VERSION_TEXT}, "Tessel " TESSEL_FILE_VERSION_TEXT " ended cleanly");
}

}  // namespace tessel
