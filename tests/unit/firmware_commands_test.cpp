/*
 * Runs the firmware requests over a fake port and compares the command number and data bytes that
 * each one hands down. The fake keeps every write as text and takes its answers from a queue, so a
 * test fills the queue before the request and reads the writes after it. Requests without a
 * command must be refused before they reach the port.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/hex.h"
#include "firmware/firmware_commands.h"

namespace tessel {
namespace {

// Records each command as "command: data" and answers with the next queued code (1 when none).
class RecordingFirmware final : public FirmwarePort {
 public:
  std::vector<std::string> writes;
  std::vector<FirmwareResult> answers;

  FirmwareResult Connect() override { return FirmwareResult::Success(); }
  FirmwareResult ReadSmbiosData() override { return FirmwareResult::Success(); }
  MachineIdentity ParseSystemInfo() override { return {}; }
  FirmwareResult SendAcpiCommand(std::uint8_t command, std::span<const std::uint8_t> data) override {
    // The command is written in decimal and the data in hexadecimal, so command 5 with the bytes
    // 22 0E 77 is kept as "5: 22 0E 77".
    writes.push_back(std::to_string(command) + ": " + common::HexBytes(data));
    if (answers.empty()) return FirmwareResult::Success();
    const FirmwareResult answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

struct RequestCase {
  const char* name;
  std::function<FirmwareResult(FirmwareCommands&)> request;
  std::string written;  // empty: nothing reaches the firmware
};

// RunHotKey counts from 0 while the case names count from 1. The last data byte is 0Ah plus the
// index: index 1 writes 0B and index 5 writes 0F.
TEST(FirmwareCommands, EachRequestWritesItsCommandAndData) {
  const RequestCase cases[] = {
      {"select", [](FirmwareCommands& f) { return f.SelectModeSetting(); }, "2: 01"},
      {"special", [](FirmwareCommands& f) { return f.WriteMode(FunctionMode::Special); }, "5: 22 0E 77"},
      {"standard", [](FirmwareCommands& f) { return f.WriteMode(FunctionMode::Standard); }, "5: 22 0E 66"},
      {"begin apply", [](FirmwareCommands& f) { return f.BeginApplyingMode(); }, "5: 03 A0 FA"},
      {"end apply", [](FirmwareCommands& f) { return f.EndApplyingMode(); }, "4: 22 0E"},
      {"hot key 2", [](FirmwareCommands& f) { return f.RunHotKey(1); }, "5: 03 A2 0B"},
      {"hot key 3", [](FirmwareCommands& f) { return f.RunHotKey(2); }, "5: 03 A2 0C"},
      {"hot key 4", [](FirmwareCommands& f) { return f.RunHotKey(3); }, "5: 03 A2 0D"},
      {"hot key 5", [](FirmwareCommands& f) { return f.RunHotKey(4); }, "5: 03 A2 0E"},
      {"hot key 6", [](FirmwareCommands& f) { return f.RunHotKey(5); }, "5: 03 A2 0F"},
      {"hot key 1 has no command", [](FirmwareCommands& f) { return f.RunHotKey(0); }, ""},
      {"no hot key 7", [](FirmwareCommands& f) { return f.RunHotKey(6); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFirmware port;
    FirmwareCommands commands(port);
    const FirmwareResult result = c.request(commands);
    // Indexes 0 and 6 lie just outside the 1 to 5 that have commands, so both ends of the range
    // are tried.
    if (c.written.empty()) {
      EXPECT_TRUE(port.writes.empty());
      EXPECT_EQ(result, FirmwareResult::Failure(kFirmwareInvalidArgument));
    } else {
      EXPECT_EQ(port.writes, std::vector<std::string>{c.written});
      EXPECT_TRUE(result.Succeeded());
    }
  }
}

TEST(FirmwareCommands, RefusalComesBackWithItsCode) {
  RecordingFirmware port;
  port.answers = {FirmwareResult::Failure(static_cast<std::int32_t>(0x80041008))};
  FirmwareCommands commands(port);
  const FirmwareResult result = commands.WriteMode(FunctionMode::Special);
  EXPECT_FALSE(result.Succeeded());
  // The code is kept signed, and 0x80041008 is negative as such; the cast lets it be compared with
  // the unsigned literal.
  EXPECT_EQ(static_cast<std::uint32_t>(result.Code()), 0x80041008U);
}

}  // namespace
}  // namespace tessel
