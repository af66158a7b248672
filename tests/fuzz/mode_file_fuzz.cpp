// The mode state file as the tray program reads it: any bytes as the file, cut to its first line as the
// Win32 reader returns it (fgets: up to and with the first newline, at most 15 characters, and the text
// ends at the first NUL byte), then ReadModeFile and ApplySavedMode on it, as at a resume (the start's
// last step and a console connect apply it the same way). One controller, started once, serves every
// input: starting one per input made the whole start, not the file's rule, what each input ran, and
// libFuzzer's bookkeeping of every feature that touched took most of the time. Checks the rule from the
// outside: "mode=" followed by 0 or 1 in the sixth character is read as that mode and left alone;
// anything else is repaired to "mode=1" (special) exactly once; and the firmware gets exactly the
// blocks of the mode read, framed by the apply prologue and epilogue.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/tessel_fakes.h"

namespace {

using tessel::testing::RecordingPorts;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string FirstLineAsRead(const std::uint8_t* data, std::size_t size) {
  std::string line;
  for (std::size_t i = 0; i < size && line.size() < 15; ++i) {
    line += static_cast<char>(data[i]);
    if (data[i] == '\n') break;
  }
  return line.substr(0, line.find('\0'));
}

std::vector<std::string> Firmware(const std::vector<std::string>& calls) {
  std::vector<std::string> blocks;
  for (const auto& call : calls) {
    if (call.rfind("Acpi ", 0) == 0) blocks.push_back(call.substr(5));
  }
  return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool opens = (data[0] & 1) != 0;     // the file opens for reading
  const bool writable = (data[0] & 2) != 0;  // and can be written
  const std::string line = FirstLineAsRead(data + 1, size - 1);
  const bool valid = opens && line.size() >= 6 && (line[5] == '0' || line[5] == '1');
  using tessel::FunctionMode;
  const std::optional<FunctionMode> expected =
      valid ? std::optional(line[5] == '1' ? FunctionMode::Special : FunctionMode::Standard)
            : (writable ? std::optional(FunctionMode::Special) : std::nullopt);

  // One controller, started once with the firmware reachable; each input resets what its ports keep.
  static RecordingPorts ports;
  static tessel::TesselController dlg(ports.Ports());
  static const bool started = [] {
    ports.modeFileLine = "mode=1";
    dlg.OnInitDialog();
    return dlg.WmiReady();
  }();
  Check(started);
  ports.calls.clear();
  ports.facts.clear();
  ports.diagnostics.clear();
  ports.modeFileLine = opens ? std::optional<std::string>(line) : std::nullopt;
  ports.modeFileWritable = writable;
  Check(dlg.ReadModeFile() == expected);
  int repairs = 0;
  for (const auto& call : ports.calls) repairs += call == "ModeFile.Write mode=1" ? 1 : 0;
  Check(repairs == (valid ? 0 : 1));

  // Applied as at a resume, to the file as the read left it: the blocks follow the mode read.
  ports.calls.clear();
  dlg.ApplySavedMode();
  std::vector<std::string> blocks{"5: 03 A0 FA"};
  if (expected == FunctionMode::Special) blocks.insert(blocks.end(), {"2: 01", "5: 22 0E 77"});
  if (expected == FunctionMode::Standard) blocks.insert(blocks.end(), {"2: 01", "5: 22 0E 66"});
  blocks.push_back("4: 22 0E");
  Check(Firmware(ports.calls) == blocks);
  return 0;
}
