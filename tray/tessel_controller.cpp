#include "tray/tessel_controller.h"

#include "tray/support_url.h"
#include "tray/tray_messages.h"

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

  if (!firmware.Connect().Succeeded()) m_bWmiReady = false;

  // The notification area may not exist yet right after logon: wait for it without limit.
  for (;;) {
    if (environment.SystemMajorVersion() >= 4) tray.SetEnabled(true);
    if (tray.AddTrayIcon(TrayImage::Main, m_bWmiReady ? kTrayIdWithFirmware : kTrayIdWithoutFirmware)) break;
    m_ports.clock.Sleep(kTrayRetryMs);
  }

  capture.Load();
  capture.Init();
  capture.SetParentToHost();
  m_ports.session.RegisterSessionNotification();

  if (m_bWmiReady) {
    if (const auto result = firmware.ReadSmbiosData(); !result.Succeeded()) {
      Report("Read MSSmBios fail ", result);
    }
    m_identity = firmware.ParseSystemInfo();
    const std::wstring configured =
        environment.ReadProfileString(m_strConfigFile, L"F1_URL", L"url", kDefaultUrlMarker);
    m_strSupportUrl = PrepareSupportUrl(configured, environment.Widen(PercentEncode(m_identity.sku)),
                                        environment.Widen(PercentEncode(m_identity.serial)));
    ApplySavedMode();
  } else {
    tray.ChangeIcon(TrayImage::Standard);
    capture.SetFunctionKeyMode(huxel::MODE_STANDARD);
  }
  return 1;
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

void TesselController::Report(const char* text, FirmwareResult result) {
  const std::string line = common::WithResult(text, static_cast<std::uint32_t>(result.Code()));
  m_ports.diagnostics.WriteLine(line);
  m_ports.messages.ShowMessage(line);
}

void TesselController::ReportWriteFailure(FirmwareResult result) {
  if (!result.Succeeded()) Report("Write fail! ", result);
}

void TesselController::SwitchMode(FunctionMode mode) {
  if (!m_bWmiReady || m_bEnded) return;
  const bool special = mode == FunctionMode::Special;
  auto& tray = m_ports.tray;
  auto& modeFile = m_ports.modeFile;
  modeFile.EnsureFolder();
  modeFile.Write(special ? "mode=1" : "mode=0");  // a failed write is silent; the next read repairs it
  tray.ChangeIcon(special ? TrayImage::Special : TrayImage::Standard);
  tray.MarkDefaultItem(special ? 0 : 1);
  ReportWriteFailure(m_firmware.SelectModeSetting());
  m_ports.clock.Sleep(kFirmwarePauseMs);
  ReportWriteFailure(m_firmware.WriteMode(mode));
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
  auto& clock = m_ports.clock;
  if (m_bEnded) return;  // a resume or the start-up's last step after a close in its message box
  if (!m_bWmiReady) {
    m_ports.capture.SetFunctionKeyMode(huxel::MODE_STANDARD);
    return;
  }
  m_bShowBalloon = false;
  ReportWriteFailure(m_firmware.BeginApplyingMode());
  if (const auto mode = ReadModeFile()) *mode == FunctionMode::Special ? OnSpecialMode() : OnStandardMode();
  clock.Sleep(kFirmwarePauseMs);
  ReportWriteFailure(m_firmware.EndApplyingMode());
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
  m_ports.shell.OpenSupportPage(address);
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
}

}  // namespace tessel
