// A recording fake of every port of the tray program's logic: each call appends one line to `calls`.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/hex.h"
#include "tray/tessel_controller.h"

namespace tessel::testing {

inline std::string Narrow(std::wstring_view text) { return std::string(text.begin(), text.end()); }

inline std::string Hex(std::span<const std::uint8_t> bytes) { return common::HexBytes(bytes); }

class RecordingPorts final : public WindowIconPort,
                             public EnvironmentPort,
                             public ClockPort,
                             public SessionPort,
                             public ShellPort,
                             public FirmwarePort,
                             public TrayView,
                             public CaptureLink,
                             public MessagePort,
                             public ModeFilePort,
                             public PolicyPort,
                             public common::DiagnosticSink {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> diagnostics;  // apart from `calls`: what a support engineer reads
  // The facts reported, as "id: string | string", also apart from `calls`.
  std::vector<std::string> facts;

  // Behaviour knobs.
  int connectResult = 1;  // the code of each firmware answer: 1 succeeds
  int smbiosResult = 1;
  MachineIdentity identity{"SKU-42", "SER-7"};
  std::deque<bool> trayAddResults;  // empty = accepted
  std::deque<int> commandResults;   // empty = 1
  std::wstring moduleFile = L"C:\\Program Files\\Tessel\\Tessel.exe";
  std::map<std::wstring, std::wstring> profile;  // "section/key" -> value
  std::optional<std::string> modeFileLine;       // nullopt = the file cannot be read
  bool modeFileWritable = true;
  std::string modeFileContent;
  PolicyValues policy;                    // what the administrator set
  std::uint32_t browserError = 0;         // iexplore.exe's start: 0 started
  std::uint32_t defaultHandlerError = 0;  // the address's own handler: 0 started
  // Runs inside the next message box, as a message its nested loop serves; then it is gone.
  std::function<void()> whileMessageShown;

  TesselPorts Ports() {
    return TesselPorts{*this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this};
  }

  // DiagnosticSink
  void WriteLine(std::string_view line) override { diagnostics.emplace_back(line); }
  void Report(const common::DiagnosticFact& fact) override {
    std::string text = std::to_string(fact.number) + ":";
    for (std::size_t i = 0; i < fact.strings.size(); ++i) text += (i == 0 ? " " : " | ") + fact.strings[i];
    facts.push_back(text);
    diagnostics.push_back(fact.line);
  }

  // PolicyPort
  PolicyValues ReadPolicy() override { return policy; }

  // WindowIconPort
  void SetWindowIcons() override { calls.push_back("SetWindowIcons"); }

  // EnvironmentPort
  std::wstring ModuleFileName() override {
    calls.push_back("ModuleFileName");
    return moduleFile;
  }
  unsigned SystemMajorVersion() override { return 10; }
  std::wstring ReadProfileString(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                 std::wstring_view fallback) override {
    calls.push_back("ReadProfile " + Narrow(file) + " " + Narrow(section) + "/" + Narrow(key));
    const auto found = profile.find(std::wstring(section) + L"/" + std::wstring(key));
    return found != profile.end() ? found->second : std::wstring(fallback);
  }
  std::wstring Widen(std::string_view text) override { return std::wstring(text.begin(), text.end()); }

  // ClockPort
  void Sleep(unsigned ms) override { calls.push_back("Sleep " + std::to_string(ms)); }
  void SetTimer(unsigned id, unsigned periodMs) override {
    calls.push_back("SetTimer " + std::to_string(id) + " " + std::to_string(periodMs));
  }
  void KillTimer(unsigned id) override { calls.push_back("KillTimer " + std::to_string(id)); }

  // SessionPort
  void RegisterSessionNotification() override { calls.push_back("RegisterSessionNotification"); }
  void RegisterForRestart() override { calls.push_back("RegisterForRestart"); }

  // ShellPort
  std::uint32_t OpenSupportPage(const std::wstring& address) override {
    calls.push_back("Open " + Narrow(address));
    return browserError;
  }
  std::uint32_t OpenWithDefaultHandler(const std::wstring& address) override {
    calls.push_back("OpenDefault " + Narrow(address));
    return defaultHandlerError;
  }

  // FirmwarePort
  FirmwareResult Connect() override {
    calls.push_back("Firmware.Connect");
    return Result(connectResult);
  }
  FirmwareResult ReadSmbiosData() override {
    calls.push_back("ReadSmbiosData");
    return Result(smbiosResult);
  }
  MachineIdentity ParseSystemInfo() override {
    calls.push_back("ParseSystemInfo");
    return identity;
  }
  FirmwareResult SendAcpiCommand(std::uint8_t command, std::span<const std::uint8_t> data) override {
    calls.push_back("Acpi " + std::to_string(command) + ": " + Hex(data));
    if (commandResults.empty()) return FirmwareResult::Success();
    const int result = commandResults.front();
    commandResults.pop_front();
    return Result(result);
  }

  // TrayView
  void SetOwner() override { calls.push_back("Tray.SetOwner"); }
  void SetEnabled(bool enabled) override { calls.push_back(enabled ? "Tray.Enable" : "Tray.Disable"); }
  bool AddTrayIcon(TrayImage image, int id) override {
    calls.push_back("Tray.Add " + Name(image) + " " + std::to_string(id));
    if (trayAddResults.empty()) return true;
    const bool accepted = trayAddResults.front();
    trayAddResults.pop_front();
    return accepted;
  }
  void RemoveTrayIcon() override { calls.push_back("Tray.Remove"); }
  void ChangeIcon(TrayImage image) override { calls.push_back("Tray.Icon " + Name(image)); }
  void MarkDefaultItem(int position) override { calls.push_back("Tray.Default " + std::to_string(position)); }
  void LockModeItem(std::optional<int> position) override {
    calls.push_back(position ? "Tray.Lock " + std::to_string(*position) : std::string("Tray.Unlock"));
  }
  void ShowModeBalloon(bool special) override { calls.push_back(special ? "Balloon special" : "Balloon standard"); }

  // CaptureLink
  void Load() override { calls.push_back("Huxel.Load"); }
  void Init() override { calls.push_back("Huxel.Init"); }
  void SetParentToHost() override { calls.push_back("Huxel.SetParentHWND"); }
  void SetFunctionKeyMode(std::int32_t mode) override { calls.push_back("Huxel.Mode " + std::to_string(mode)); }
  void Close() override { calls.push_back("Huxel.Close"); }

  // MessagePort
  void ShowMessage(std::string_view text) override {
    calls.push_back("Message \"" + std::string(text) + "\"");
    if (const auto nested = std::exchange(whileMessageShown, nullptr)) nested();
  }

  // ModeFilePort
  void EnsureFolder() override { calls.push_back("ModeFile.Folder"); }
  bool ReadFirstLine(std::string& line) override {
    calls.push_back("ModeFile.Read");
    if (!modeFileLine) return false;
    line = *modeFileLine;
    return true;
  }
  bool Write(std::string_view content) override {
    calls.push_back("ModeFile.Write " + std::string(content));
    if (!modeFileWritable) return false;
    modeFileContent = content;
    modeFileLine = modeFileContent;
    return true;
  }

 private:
  static FirmwareResult Result(int code) {
    return code == 1 ? FirmwareResult::Success() : FirmwareResult::Failure(code);
  }
  static std::string Name(TrayImage image) {
    switch (image) {
      case TrayImage::Special:
        return "special";
      case TrayImage::Standard:
        return "standard";
      case TrayImage::Main:
        break;
    }
    return "main";
  }
};

// A dialog after its start-up (with or without firmware, mode file "mode=1", an administrator's
// `policy`), its recorded calls, lines and facts dropped.
struct StartedDialog {
  RecordingPorts ports;
  TesselController dlg{ports.Ports()};
  explicit StartedDialog(bool firmware = true, const PolicyValues& policy = {}) {
    ports.connectResult = firmware ? 1 : -1;
    ports.modeFileLine = "mode=1";
    ports.policy = policy;
    dlg.OnInitDialog();
    ports.calls.clear();
    ports.diagnostics.clear();
    ports.facts.clear();
  }
};

}  // namespace tessel::testing
