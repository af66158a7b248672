#include "sim/player/timeline_text.h"

#include <array>
#include <string_view>

namespace scenario {
namespace {

struct Meaning {
  std::string_view block;  // as FirmwareText writes it, without the verb
  std::string_view meaning;
};
constexpr std::array<Meaning, 10> kFirmwareMeanings{{
    {"5: 03 A0 FA", "applying the saved mode begins"},
    {"2: 01", "a mode setting follows"},
    {"5: 22 0E 77", "special function mode"},
    {"5: 22 0E 66", "standard F1-F12 mode"},
    {"4: 22 0E", "applying the saved mode ends"},
    {"5: 03 A2 0B", "hot key 2"},
    {"5: 03 A2 0C", "hot key 3"},
    {"5: 03 A2 0D", "hot key 4"},
    {"5: 03 A2 0E", "hot key 5"},
    {"5: 03 A2 0F", "hot key 6"},
}};

constexpr std::array<std::string_view, 14> kEventMeanings{
    "hot key 1",     "hot key 2",  "hot key 3",           "hot key 4",      "hot key 5",
    "hot key 6",     "mute",       "volume down",         "volume up",      "previous track",
    "play or pause", "next track", "previous track held", "next track held"};

std::string FirmwareMeaning(std::string_view text) {
  const auto space = text.find(' ');
  const std::string_view block = text.substr(space + 1);
  for (const auto& known : kFirmwareMeanings) {
    if (known.block == block) return " (" + std::string(known.meaning) + ")";
  }
  return {};
}

std::string EventMeaning(std::string_view text) {
  // "event 0x3C 1"
  const unsigned code = static_cast<unsigned>(std::stoul(std::string(text.substr(6, 4)), nullptr, 16));
  const bool press = text.ends_with(" 1");
  std::string meaning;
  if (code >= 0x3A && code <= 0x47) meaning = std::string(kEventMeanings[code - 0x3A]);
  if (code >= 0xF1 && code <= 0xFC) meaning = "F" + std::to_string(code - 0xF0);
  return std::string(text.substr(6, 4)) + (press ? " press" : " release") +
         (meaning.empty() ? "" : " (" + meaning + ")");
}

// A file's content on one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Key(const Action& action) {
  return "top-row key " + std::to_string(action.key) +
         (action.keyboard ? " (F" + std::to_string(action.key) + " in the keyboard report)" : " (its consumer usage)");
}

}  // namespace

std::string DescribeAction(const Action& action) {
  switch (action.kind) {
    case ActionKind::kPress:
      return "you press " + Key(action);
    case ActionKind::kRelease:
      return "you let go of " + Key(action);
    case ActionKind::kWait:
      return std::to_string(action.ms) + " ms pass";
    case ActionKind::kStart:
      return "Tessel.exe starts";
    case ActionKind::kEnd:
      return "the session ends Tessel.exe";
    case ActionKind::kTray:
      if (action.word == "open") return "you click the tray icon: its menu opens";
      if (action.word == "close") return "you close the tray menu";
      return "you choose \"" +
             std::string(action.word == "special" ? "Special function mode" : "Standard F1-F12 mode") +
             "\" in the tray menu";
    case ActionKind::kSession:
      if (action.word == "disconnect") return "you switch to another user: the console session goes away";
      if (action.word == "connect") return "you switch back: the console session returns";
      return "you " + action.word + " the workstation";
    case ActionKind::kResume:
      return "the notebook wakes up from sleep (automatic resume)";
    case ActionKind::kDriver:
      return action.word == "vanish" ? "the keyboard device goes away" : "the keyboard device comes back";
    case ActionKind::kFirmware:
      if (action.word == "accept") return "the firmware accepts writes again";
      if (action.word == "unreachable") return "the firmware cannot be reached";
      return "the firmware refuses writes" + (action.command ? " of command " + std::to_string(*action.command) : "");
    case ActionKind::kModeFile:
      return action.content ? "the mode state file reads \"" + OneLine(*action.content) + "\""
                            : "there is no mode state file";
    case ActionKind::kConfig:
      return action.content ? action.name + " next to the program reads \"" + OneLine(*action.content) + "\""
                            : "there is no " + action.name + " next to the program";
    case ActionKind::kMode:
      return "the host sets the library's mode to " + std::to_string(action.mode);
    case ActionKind::kParent:
      return action.parentNull ? "the host gives the library no window" : "the host gives the library its window";
    case ActionKind::kRecord:
      return "the driver delivers a record of kind " + std::to_string(action.reportKind);
    case ActionKind::kScreenshot:
      return "picture: " + action.name;
    case ActionKind::kCheck:
      break;
  }
  return "check: " + action.text.substr(6);
}

std::vector<TimelineLine> DescribeObservations(const std::vector<Observation>& observations) {
  std::vector<std::string> lines;
  std::vector<TimelineLine> timed;
  std::vector<bool> told(observations.size(), false);
  for (std::size_t i = 0; i < observations.size(); ++i) {
    if (told[i]) continue;
    const std::string_view text = observations[i].text;
    const std::size_t before = lines.size();
    switch (observations[i].stream) {
      case Stream::kKeys: {
        // A down followed by its up, with no other stroke between, reads as one tap.
        std::size_t next = i + 1;
        while (next < observations.size() && observations[next].stream != Stream::kKeys) ++next;
        const std::string key(text.substr(text.find(' ') + 1));
        if (text.starts_with("down ") && next < observations.size() && observations[next].text == "up " + key) {
          told[next] = true;
          lines.push_back("keys sent: tap " + key);
        } else {
          lines.push_back("keys sent: " + std::string(text));
        }
        break;
      }
      case Stream::kEvents:
        lines.push_back("Tessel got key event " + EventMeaning(text));
        break;
      case Stream::kFirmware:
        lines.push_back((text.starts_with("firmware-refused") ? "firmware refused " : "firmware received ") +
                        std::string(text.substr(text.find(' ') + 1)) + FirmwareMeaning(text));
        break;
      case Stream::kTray:
        lines.push_back("tray: " + std::string(text));
        break;
      case Stream::kLibrary:
        lines.push_back("Tessel calls the capture library: " + std::string(text.substr(8)));
        break;
      case Stream::kDriver:
        lines.push_back("keyboard driver: " + std::string(text.substr(7)));
        break;
      case Stream::kMessages:
        lines.push_back("message box, read and closed: " + std::string(text.substr(8)));
        break;
      case Stream::kBrowser:
        lines.push_back("browser opened " + std::string(text.substr(8)));
        break;
      case Stream::kProcess:
        lines.push_back("process ended: " + std::string(text));
        break;
    }
    if (lines.size() > before) timed.push_back({observations[i].atMs, lines.back()});
  }
  return timed;
}

}  // namespace scenario
