// Runs the tray program's firmware calls, one per argument, against whatever WMI the prefix has.
// A windowed program like Tessel.exe, so that its standard output behaves the same: that stream is
// left to the code under test, and each call's result goes to standard error as "NAME=RESULT", each
// line the connection hands its diagnostic sink as "diagnostic=LINE", and the id of each fact it
// reports for the event log as "event=ID" before that fact's line.
//   firmware_wmi_probe.exe STEP...
//     init | connect                 the connection's two steps: Initialize, Connect
//     open                            the firmware's Connect: both steps as the program takes them
//     send CMD HEX,HEX,...|-          SendAcpiCommand (hexadecimal command and data bytes)
//     smbios                          ReadSmbiosData, then ParseSystemInfo: "smbios=", "sku=", "serial="
//     sta | mta                       join an apartment first, as another caller on the thread might
//     env NAME=VALUE                  change the simulated firmware's settings between two calls
//     later MS                        the firmware's clock moves on by MS milliseconds (decimal)
// The firmware object ends after the last step, before the process does.
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "firmware/win/wmi_firmware.h"

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::vector<std::uint8_t> ParseBytes(const std::wstring& text) {
  std::vector<std::uint8_t> bytes;
  if (text == L"-") return bytes;
  for (std::size_t at = 0; at < text.size();) {
    const auto comma = text.find(L',', at);
    const auto part = text.substr(at, comma == std::wstring::npos ? std::wstring::npos : comma - at);
    bytes.push_back(static_cast<std::uint8_t>(std::wcstoul(part.c_str(), nullptr, 16)));
    if (comma == std::wstring::npos) break;
    at = comma + 1;
  }
  return bytes;
}

void Report(const char* name, long value) { std::cerr << name << '=' << value << std::endl; }

class StandardErrorSink final : public common::DiagnosticSink {
 public:
  void WriteLine(std::string_view line) override { std::cerr << "diagnostic=" << line << std::endl; }
  // A fact for the event log: its id, then its line as every line.
  void Report(const common::DiagnosticFact& fact) override {
    std::cerr << "event=" << fact.number << std::endl;
    WriteLine(fact.line);
  }
};

int Run(const std::vector<std::wstring>& steps) {
  StandardErrorSink diagnostics;
  tessel::wmi::WmiConnection connection(diagnostics);
  // The real clock, moved on by the "later" steps: the pause between reconnects passes at once.
  std::uint64_t later = 0;
  tessel::WmiFirmware firmware(connection, [&later] { return ::GetTickCount64() + later; });
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::wstring& step = steps[i];
    if (step == L"init") {
      Report("init", connection.Initialize());
    } else if (step == L"connect") {
      Report("connect", connection.Connect());
    } else if (step == L"open") {
      Report("open", firmware.Connect().Code());
    } else if (step == L"send" && i + 2 < steps.size()) {
      const auto command = static_cast<std::uint8_t>(std::wcstoul(steps[i + 1].c_str(), nullptr, 16));
      const auto data = ParseBytes(steps[i + 2]);
      i += 2;
      Report("send", firmware.SendAcpiCommand(command, data).Code());
    } else if (step == L"smbios") {
      Report("smbios", firmware.ReadSmbiosData().Code());
      const auto identity = firmware.ParseSystemInfo();
      std::cerr << "sku=" << identity.sku << "\nserial=" << identity.serial << std::endl;
    } else if (step == L"sta") {
      Report("sta", ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    } else if (step == L"mta") {
      Report("mta", ::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    } else if (step == L"later" && i + 1 < steps.size()) {
      later += std::wcstoull(steps[++i].c_str(), nullptr, 10);
    } else if (step == L"env" && i + 1 < steps.size()) {
      const std::wstring& assignment = steps[++i];
      const auto equals = assignment.find(L'=');
      const std::wstring name = assignment.substr(0, equals);
      const std::wstring value = equals == std::wstring::npos ? L"" : assignment.substr(equals + 1);
      ::SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
    } else {
      std::cerr << "unknown step " << Narrow(step) << std::endl;
      return 2;
    }
  }
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return 2;
  const std::vector<std::wstring> steps(arguments + 1, arguments + count);
  ::LocalFree(arguments);
  return Run(steps);
}
