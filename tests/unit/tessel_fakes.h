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

// Converts one character at a time with no encoding step, so only text whose characters fit in a
// char comes through unchanged, such as the ASCII paths and addresses recorded here.
inline std::string Narrow(std::wstring_view text) { return std::string(text.begin(), text.end()); }

// Gives the byte form seen in the recorded commands, two upper-case digits per byte with spaces
// between: the bytes 3, 160 and 250 become "03 A0 FA".
inline std::string Hex(std::span<const std::uint8_t> bytes) { return common::HexBytes(bytes); }

// One object plays all the ports, so calls made through different interfaces land in a single list
// and a test can check their order across ports. ReadPolicy, SystemMajorVersion, Widen and
// IsConsoleSession answer without recording, so they never appear in an expected sequence. Where a
// method does record, it does so before working out its answer.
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
  // Used up from the front, one answer per add: {false, false, true} refuses two adds and accepts
  // the third, and later adds are accepted because the queue is then empty.
  std::deque<bool> trayAddResults;   // empty = accepted
  std::vector<bool> trayAddAnswers;  // what each add was answered
  std::deque<int> commandResults;    // empty = 1
  std::wstring moduleFile = L"C:\\Program Files\\Tessel\\Tessel.exe";
  // A key that is not here yields the caller's fallback, which is how a test without an entry for
  // "F1_URL/url" ends up with "DEFAULT".
  std::map<std::wstring, std::wstring> profile;  // "section/key" -> value
  std::optional<std::string> modeFileLine;       // nullopt = the file cannot be read
  bool modeFileWritable = true;
  std::string modeFileContent;
  PolicyValues policy;                      // what the administrator set
  bool console = true;                      // this session is the console's
  std::deque<bool> sessionRegisterResults;  // empty = registered
  // Runs once, right after the call at this index of `calls` is recorded: what arrives while that
  // call waits (a message sent to the thread and served inside it).
  std::size_t duringCall = 0;
  // Since the call is recorded before its answer is chosen, the hook can still change a knob and
  // so alter what that same call returns.
  std::function<void()> whileInside;

  void Record(std::string call) {
    calls.push_back(std::move(call));
    // With duringCall at 3 the hook fires as the fourth line is added. The exchange empties the
    // member before the hook runs, so calls recorded from inside the hook cannot start it again.
    // The size must match exactly: an index already passed does not fire unless the list is
    // cleared and grows to it again.
    if (whileInside && calls.size() == duringCall + 1) std::exchange(whileInside, nullptr)();
  }

  TesselPorts Ports() {
    // The twelve entries are the same object, each converted to the interface its position in
    // TesselPorts asks for.
    return TesselPorts{*this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this};
  }

  // DiagnosticSink
  void WriteLine(std::string_view line) override { diagnostics.emplace_back(line); }
  void Report(const common::DiagnosticFact& fact) override {
    std::string text = std::to_string(fact.number) + ":";
    // Two strings "a" and "b" under number 7 give "7: a | b"; a fact without strings leaves just
    // "7:".
    for (std::size_t i = 0; i < fact.strings.size(); ++i) text += (i == 0 ? " " : " | ") + fact.strings[i];
    facts.push_back(text);
    diagnostics.push_back(fact.line);
  }

  // PolicyPort
  PolicyValues ReadPolicy() override { return policy; }

  // WindowIconPort
  void SetWindowIcons() override { Record("SetWindowIcons"); }

  // EnvironmentPort
  std::wstring ModuleFileName() override {
    Record("ModuleFileName");
    return moduleFile;
  }
  unsigned SystemMajorVersion() override { return 10; }
  std::wstring ReadProfileString(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                 std::wstring_view fallback) override {
    Record("ReadProfile " + Narrow(file) + " " + Narrow(section) + "/" + Narrow(key));
    const auto found = profile.find(std::wstring(section) + L"/" + std::wstring(key));
    return found != profile.end() ? found->second : std::wstring(fallback);
  }
  std::wstring Widen(std::string_view text) override { return std::wstring(text.begin(), text.end()); }

  // ClockPort
  void Sleep(unsigned ms) override { Record("Sleep " + std::to_string(ms)); }
  // No timer really runs: a test plays each tick by calling OnTimer itself.
  void SetTimer(unsigned id, unsigned periodMs) override {
    Record("SetTimer " + std::to_string(id) + " " + std::to_string(periodMs));
  }
  void KillTimer(unsigned id) override { Record("KillTimer " + std::to_string(id)); }

  // SessionPort
  bool RegisterSessionNotification() override {
    Record("RegisterSessionNotification");
    if (sessionRegisterResults.empty()) return true;
    const bool registered = sessionRegisterResults.front();
    sessionRegisterResults.pop_front();
    return registered;
  }
  void RegisterForRestart() override { Record("RegisterForRestart"); }
  bool IsConsoleSession() override { return console; }

  // ShellPort
  void OpenSupportPage(const std::wstring& address) override { Record("Open " + Narrow(address)); }

  // FirmwarePort
  FirmwareResult Connect() override {
    Record("Firmware.Connect");
    return Result(connectResult);
  }
  FirmwareResult ReadSmbiosData() override {
    Record("ReadSmbiosData");
    return Result(smbiosResult);
  }
  MachineIdentity ParseSystemInfo() override {
    Record("ParseSystemInfo");
    return identity;
  }
  FirmwareResult SendAcpiCommand(std::uint8_t command, std::span<const std::uint8_t> data) override {
    Record("Acpi " + std::to_string(command) + ": " + Hex(data));
    // The command is recorded whether it succeeds or fails, and an empty queue means success, so a
    // test lists answers only up to the last failure it wants.
    if (commandResults.empty()) return FirmwareResult::Success();
    const int result = commandResults.front();
    commandResults.pop_front();
    return Result(result);
  }

  // TrayView
  void SetOwner() override { Record("Tray.SetOwner"); }
  void SetEnabled(bool enabled) override { Record(enabled ? "Tray.Enable" : "Tray.Disable"); }
  bool AddTrayIcon(TrayImage image, int id) override {
    Record("Tray.Add " + Name(image) + " " + std::to_string(id));
    const bool accepted = trayAddResults.empty() || trayAddResults.front();
    if (!trayAddResults.empty()) trayAddResults.pop_front();
    trayAddAnswers.push_back(accepted);
    return accepted;
  }
  void RemoveTrayIcon() override { Record("Tray.Remove"); }
  void ChangeIcon(TrayImage image) override { Record("Tray.Icon " + Name(image)); }
  void MarkDefaultItem(int position) override { Record("Tray.Default " + std::to_string(position)); }
  void LockModeItem(std::optional<int> position) override {
    // The test is whether a position is present, not its value, so position 0 gives "Tray.Lock 0"
    // and only nullopt gives "Tray.Unlock".
    Record(position ? "Tray.Lock " + std::to_string(*position) : std::string("Tray.Unlock"));
  }
  void ShowModeBalloon(bool special) override { Record(special ? "Balloon special" : "Balloon standard"); }

  // CaptureLink
  void Load() override { Record("Huxel.Load"); }
  void Init() override { Record("Huxel.Init"); }
  void SetParentToHost() override { Record("Huxel.SetParentHWND"); }
  void SetFunctionKeyMode(std::int32_t mode) override { Record("Huxel.Mode " + std::to_string(mode)); }
  void Close() override { Record("Huxel.Close"); }

  // MessagePort
  void ShowMessage(std::string_view text) override { Record("Message \"" + std::string(text) + "\""); }

  // ModeFilePort
  void EnsureFolder() override { Record("ModeFile.Folder"); }
  bool ReadFirstLine(std::string& line) override {
    Record("ModeFile.Read");
    // On failure the caller's string is left untouched.
    if (!modeFileLine) return false;
    line = *modeFileLine;
    return true;
  }
  bool Write(std::string_view content) override {
    Record("ModeFile.Write " + std::string(content));
    // A refused write is still recorded, but the content and the line for later reads keep their
    // former values.
    if (!modeFileWritable) return false;
    modeFileContent = content;
    // A later read returns what was just written, as with a real file. The whole content becomes
    // the line, so this holds for single-line content such as "mode=0".
    modeFileLine = modeFileContent;
    return true;
  }

 private:
  static FirmwareResult Result(int code) {
    // Only 1 counts as success; 0 is a failure like other codes, and the failure carries its code
    // on.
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
  // Must stay declared before dlg, because members are built in declaration order and dlg is
  // initialised from ports.
  RecordingPorts ports;
  TesselController dlg{ports.Ports()};
  explicit StartedDialog(bool firmware = true, const PolicyValues& policy = {}) {
    // These knobs are set before OnInitDialog because the start consults them while it runs.
    ports.connectResult = firmware ? 1 : -1;
    ports.modeFileLine = "mode=1";
    ports.policy = policy;
    dlg.OnInitDialog();
    // Indexes for duringCall count from zero again after this. trayAddAnswers is not cleared and
    // still holds the answer to the icon added during the start.
    ports.calls.clear();
    ports.diagnostics.clear();
    ports.facts.clear();
  }
};

}  // namespace tessel::testing
