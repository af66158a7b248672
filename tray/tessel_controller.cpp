#include "tray/tessel_controller.h"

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
  auto& firmware = m_ports.firmware;
  auto& tray = m_ports.tray;
  auto& capture = m_ports.capture;
  m_ports.windowIcons.SetWindowIcons();
  // The tray reaches the configuration path and ApplySavedMode through its owner, so it is set first.
  tray.SetOwner();
  m_bWmiReady = true;
  m_strConfigFile = FolderOf(environment.ModuleFileName()) + std::wstring(kConfigFileName);
  // Before anything is shown or applied: the policy decides the menu, the boxes and the address.
  const PolicyValues policyValues = m_ports.policy.ReadPolicy();

  if (!firmware.Connect().Succeeded()) m_bWmiReady = false;

  // The notification area may not exist yet right after logon: wait for it without limit.
  for (;;) {
    if (environment.SystemMajorVersion() >= 4) tray.SetEnabled(true);
    if (tray.AddTrayIcon(TrayImage::Main, m_bWmiReady ? kTrayIdWithFirmware : kTrayIdWithoutFirmware)) break;
    m_ports.clock.Sleep(kTrayRetryMs);
  }
  TakePolicy(policyValues, ReadPolicy(policyValues).notes);

  capture.Load();
  capture.Init();
  capture.SetParentToHost();
  m_ports.session.RegisterSessionNotification();
  m_ports.session.RegisterForRestart();

  if (m_bWmiReady) {
    if (const auto result = firmware.ReadSmbiosData(); !result.Succeeded()) {
      ReportFailure(common::WithResult("Read MSSmBios fail ", static_cast<std::uint32_t>(result.Code())),
                    kEventSmbiosReadFailed, {HexResult(result)});
    }
    m_identity = firmware.ParseSystemInfo();
    PrepareSupportAddress();
    ApplySavedMode();
  } else {
    tray.ChangeIcon(TrayImage::Standard);
    capture.SetFunctionKeyMode(huxel::MODE_STANDARD);
    m_applied = {FunctionMode::Standard, ModeSource::None};
  }
  const char* mode = ModeText(m_applied.mode);
  const char* source = ModeSourceName(m_applied.source);
  ReportFact(kEventStarted, {TESSEL_FILE_VERSION_TEXT, mode, source},
             std::string("Tessel " TESSEL_FILE_VERSION_TEXT " started: ") + mode + " (from " + source + ")");
  return 1;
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
  if (m_policy.showFirmwareErrors) m_ports.messages.ShowMessage(line);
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
  ApplyMode(mode, true);
  m_applied = {mode, ModeSource::File};
}

void TesselController::ApplyMode(FunctionMode mode, bool save) {
  const bool special = mode == FunctionMode::Special;
  auto& tray = m_ports.tray;
  auto& modeFile = m_ports.modeFile;
  if (save) {
    modeFile.EnsureFolder();
    modeFile.Write(special ? "mode=1" : "mode=0");  // a failed write is silent; the next read repairs it
  }
  tray.ChangeIcon(special ? TrayImage::Special : TrayImage::Standard);
  tray.MarkDefaultItem(special ? 0 : 1);
  ReportWriteFailure(m_firmware.SelectModeSetting(), kFirmwareSelect);
  m_ports.clock.Sleep(kFirmwarePauseMs);
  ReportWriteFailure(m_firmware.WriteMode(mode), kFirmwareFunction);
  m_ports.capture.SetFunctionKeyMode(special ? huxel::MODE_SPECIAL : huxel::MODE_STANDARD);
  if (m_bShowBalloon) tray.ShowModeBalloon(special);
}

std::optional<FunctionMode> TesselController::ReadModeFile() {
  auto& modeFile = m_ports.modeFile;
  modeFile.EnsureFolder();
  if (std::string line; modeFile.ReadFirstLine(line)) {
    if (line.size() >= 6 && (line[5] == '0' || line[5] == '1')) {
      return line[5] == '1' ? FunctionMode::Special : FunctionMode::Standard;
    }
  }
  // Missing, short or invalid content becomes special function mode and the file is repaired.
  if (modeFile.Write("mode=1")) return FunctionMode::Special;
  return std::nullopt;
}

void TesselController::ApplySavedMode() {
  if (m_bEnded) return;  // a resume or the start-up's last step after a close in its message box
  RunModeWork(ModeWork::Reapply);
}

void TesselController::ApplySavedModeNow() {
  auto& clock = m_ports.clock;
  if (m_bEnded) return;
  if (!m_bWmiReady) {
    m_ports.capture.SetFunctionKeyMode(huxel::MODE_STANDARD);
    return;
  }
  m_bShowBalloon = false;
  ReportWriteFailure(m_firmware.BeginApplyingMode(), kFirmwareFunction);
  // An enforced mode leaves the file alone: it keeps the users' choice for when the policy goes.
  const ModeChoice choice =
      m_policy.enforcedMode ? ChooseMode(m_policy, std::nullopt) : ChooseMode(m_policy, ReadModeFile());
  if (choice.mode) ApplyMode(*choice.mode, choice.source == ModeSource::File);
  m_applied = choice;
  clock.Sleep(kFirmwarePauseMs);
  ReportWriteFailure(m_firmware.EndApplyingMode(), kFirmwareConclude);
  clock.Sleep(kFirmwarePauseMs);
  m_bShowBalloon = true;
}

int TesselController::OnKeyEvent(std::uintptr_t code, std::intptr_t state) {
  auto& clock = m_ports.clock;
  // A press posted before the end would start a repeat whose release never comes.
  if (m_bEnded) return 1;
  if (state == huxel::KEY_STATE_PRESS) {
    if (code >= kFirstHotKeyCode && code <= kHotKey6Code) RunHotKey(static_cast<int>(code - kFirstHotKeyCode));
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
    // Hot-key writes are not checked: a refused one is simply lost.
    static_cast<void>(m_firmware.RunHotKey(index));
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
  m_ports.diagnostics.WriteLine(
      common::WithResult("The support page could not be opened: iexplore.exe error ", browserError) +
      common::WithResult(", default handler error ", handlerError));
}

void TesselController::OnTimer(std::uintptr_t id) {
  if (m_bEnded) return;
  if (id == kHotKey5Timer) RunHotKey(4);
  if (id == kHotKey6Timer) RunHotKey(5);
}

void TesselController::OnSessionChange(std::uintptr_t event) {
  auto& capture = m_ports.capture;
  if (m_bEnded) return;  // the release stays the driver's last mode request
  if (event == kConsoleConnect) {
    capture.Init();
    capture.SetParentToHost();
    ApplySavedMode();
  } else if (event == kConsoleDisconnect) {
    capture.Close();
    // A release lost while the library was away must not leave a repeat running.
    m_ports.clock.KillTimer(kHotKey5Timer);
    m_ports.clock.KillTimer(kHotKey6Timer);
  }
}

void TesselController::OnEnd() {
  if (m_bEnded) return;
  m_bEnded = true;
  m_ports.capture.Close();
  m_ports.clock.KillTimer(kHotKey5Timer);
  m_ports.clock.KillTimer(kHotKey6Timer);
  m_ports.tray.RemoveTrayIcon();
  ReportFact(kEventEnded, {TESSEL_FILE_VERSION_TEXT}, "Tessel " TESSEL_FILE_VERSION_TEXT " ended cleanly");
}

}  // namespace tessel
