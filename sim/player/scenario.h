// A scenario file (scenarios/README.md) parsed into steps: each action with the outputs it must
// produce. Every action and output of the format is recognised; which ones a player can play is the
// player's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {

enum class ActionKind {
  kMode,        // mode special|standard|released|<n>
  kParent,      // parent host|null
  kPress,       // press <k> keyboard|consumer
  kRelease,     // release <k> keyboard|consumer
  kRecord,      // record <kind> <hex bytes...>, record-length <kind> <length> <hex bytes...>
  kWait,        // wait <ms>
  kModeFile,    // modefile "<content>" | modefile missing
  kConfig,      // config <file> "<content>" | config <file> missing
  kStart,       // start
  kEnd,         // end
  kTray,        // tray special|standard|open|key|close
  kSession,     // session disconnect|connect|lock|unlock
  kResume,      // resume
  kFirmware,    // firmware refuse <result> [command <n>] | firmware accept | firmware unreachable
  kDriver,      // driver vanish|return
  kScreenshot,  // screenshot <name> [balloon | window "<title>"]
  kCheck,       // check <what>
};

// Outputs, and which observer sees them on the real binaries.
enum class OutputKind {
  kDown,             // down <vk>
  kUp,               // up <vk>
  kTap,              // tap <vk>
  kEvent,            // event <code> <state>
  kFirmware,         // firmware <command>: <hex bytes>
  kFirmwareRefused,  // firmware-refused <command>: <hex bytes>
  kIcon,             // icon special|standard
  kIconAdded,        // icon-added <id>
  kIconRemoved,      // icon-removed
  kBalloon,          // balloon special|standard|"<text>"
  kLibraryMode,      // library-mode <n>
  kLibraryCall,      // library-init | library-parent | library-close
  kDriver,           // driver open <device> | driver close | driver <request>
  kMessage,          // message "<text>"
  kBrowser,          // browser <address>
  kExit,             // exit <code>
};

// Outputs of one kind are ordered among themselves by the observer that sees them.
enum class Stream { kKeys, kEvents, kFirmware, kTray, kLibrary, kDriver, kMessages, kBrowser, kProcess };
Stream StreamOf(OutputKind kind);
std::string_view StreamName(Stream stream);

struct Output {
  OutputKind kind = OutputKind::kDown;
  int line = 0;
  std::string text;                      // as written, without "=>" and "@ms"
  std::string canonical;                 // the form observers report: "firmware 5: 03 A2 0C", "down VK_F3"
  std::uint8_t vk = 0;                   // down, up, tap
  std::uint8_t code = 0;                 // event
  std::uint8_t state = 0;                // event
  std::optional<std::uint32_t> atMs;     // "@<ms>": the pinned virtual time
  std::optional<std::uint32_t> afterMs;  // "@+<ms>": after the previous output of its stream in this action
};

struct Action {
  ActionKind kind = ActionKind::kWait;
  int line = 0;
  std::string text;                    // the line as written
  std::int32_t mode = 0;               // mode
  bool parentNull = false;             // parent
  int key = 0;                         // press, release: 1-12
  bool keyboard = false;               // press, release: keyboard report (else consumer)
  std::uint8_t reportKind = 0;         // record
  std::uint8_t reportLength = 0;       // record
  std::vector<std::uint8_t> bytes;     // record
  std::uint32_t ms = 0;                // wait
  std::string word;                    // tray, session, firmware, driver, screenshot: the choice; check: what
  std::string name;                    // config, check file: the file; screenshot: the picture; check icon, reader
  std::optional<std::string> content;  // modefile, config, check file ("missing": none); screenshot window title
  std::uint32_t number = 0;            // firmware refuse: the result; check menu: the position
  std::optional<int> command;          // firmware refuse ... command <n>
  std::vector<Output> expected;        // the "=>" lines that follow
};

struct Scenario {
  std::string file;  // for messages
  std::string title;
  std::string skipWine;  // "skip wine <why>": too fine for real time
  std::vector<Action> actions;
};

struct ParseResult {
  std::optional<Scenario> scenario;
  std::string error;  // "<file>:<line>: <what>" when scenario is empty
};

ParseResult ParseScenario(std::string_view text, std::string_view file);
ParseResult LoadScenarioFile(const std::string& path);

// Virtual-key names of the format: VK_ names, single letters A-Z, hex codes ("0x46").
std::optional<std::uint8_t> ParseVirtualKey(std::string_view name);
std::string VirtualKeyName(std::uint8_t vk);  // the VK_ name or letter when there is one, else hex

std::string Hex2(std::uint8_t value);  // "0x42"

// "firmware 5: 03 A2 0C" for a command and its data.
std::string FirmwareText(std::string_view verb, std::uint8_t command, const std::vector<std::uint8_t>& data);

}  // namespace scenario
