#include "sim/player/scenario.h"

#include <array>
#include <charconv>
#include <fstream>
#include <sstream>

namespace scenario {
namespace {

struct NamedKey {
  std::string_view name;
  std::uint8_t vk;
};
constexpr std::array<NamedKey, 22> kNamedKeys{{
    {"VK_F1", 0x70},
    {"VK_F2", 0x71},
    {"VK_F3", 0x72},
    {"VK_F4", 0x73},
    {"VK_F5", 0x74},
    {"VK_F6", 0x75},
    {"VK_F7", 0x76},
    {"VK_F8", 0x77},
    {"VK_F9", 0x78},
    {"VK_F10", 0x79},
    {"VK_F11", 0x7A},
    {"VK_F12", 0x7B},
    {"VK_VOLUME_MUTE", 0xAD},
    {"VK_VOLUME_DOWN", 0xAE},
    {"VK_VOLUME_UP", 0xAF},
    {"VK_MEDIA_NEXT_TRACK", 0xB0},
    {"VK_MEDIA_PREV_TRACK", 0xB1},
    {"VK_MEDIA_PLAY_PAUSE", 0xB3},
    {"VK_SHIFT", 0x10},
    {"VK_CONTROL", 0x11},
    {"VK_MENU", 0x12},
    {"VK_LWIN", 0x5B},
}};

std::string_view Trim(std::string_view s) {
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const auto end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

// Whitespace-separated words; a "quoted text" is one word, quotes kept.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t end = i;
    if (s[i] == '"') {
      end = s.find('"', i + 1);
      end = end == std::string_view::npos ? s.size() : end + 1;
    } else {
      while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
    }
    words.push_back(s.substr(i, end - i));
    i = end;
  }
  return words;
}

template <typename T>
std::optional<T> ParseNumber(std::string_view s, int base) {
  if (base == 16 && (s.starts_with("0x") || s.starts_with("0X"))) s.remove_prefix(2);
  T value{};
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (error != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

// Decimal, or hex with a 0x prefix.
template <typename T>
std::optional<T> ParseInteger(std::string_view s) {
  if (s.starts_with("0x") || s.starts_with("0X")) return ParseNumber<T>(s, 16);
  return ParseNumber<T>(s, 10);
}

std::optional<std::uint8_t> ParseByte(std::string_view s, int base) {
  const auto value = ParseNumber<unsigned>(s, base);
  if (!value || *value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

class Parser {
 public:
  explicit Parser(std::string_view file) : m_file(file) {}

  ParseResult Run(std::string_view text) {
    Scenario result;
    result.file = std::string(m_file);
    std::size_t pos = 0;
    while (pos <= text.size() && m_error.empty()) {
      const auto newline = text.find('\n', pos);
      const auto raw = text.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
      ++m_line;
      ParseLine(Trim(raw), result);
      if (newline == std::string_view::npos) break;
      pos = newline + 1;
    }
    if (!m_error.empty()) return ParseResult{std::nullopt, m_error};
    return ParseResult{std::move(result), {}};
  }

 private:
  void Fail(const std::string& what) {
    if (m_error.empty()) m_error = std::string(m_file) + ":" + std::to_string(m_line) + ": " + what;
  }

  void ParseLine(std::string_view line, Scenario& result) {
    if (line.empty() || line.front() == '#') return;
    if (line.starts_with("=>")) {
      if (result.actions.empty() || result.actions.back().kind == ActionKind::kCheck) {
        Fail("\"=>\" must follow an action");
        return;
      }
      if (auto output = ParseOutput(Trim(line.substr(2)))) result.actions.back().expected.push_back(std::move(*output));
      return;
    }
    if (line.starts_with("title ") || line == "title") {
      if (!result.title.empty()) Fail("a second title");
      result.title = std::string(Trim(line.substr(5)));
      return;
    }
    if (auto action = ParseAction(line)) result.actions.push_back(std::move(*action));
  }

  std::optional<Action> ParseAction(std::string_view line) {
    const auto words = Words(line);
    Action action;
    action.line = m_line;
    action.text = std::string(line);
    const std::string_view verb = words[0];
    const auto argc = words.size() - 1;
    auto need = [&](std::size_t count) {
      if (argc == count) return true;
      Fail("\"" + std::string(verb) + "\" takes " + std::to_string(count) + " argument(s)");
      return false;
    };

    if (verb == "mode") {
      action.kind = ActionKind::kMode;
      if (!need(1)) return std::nullopt;
      if (words[1] == "special") {
        action.mode = 0;
      } else if (words[1] == "standard") {
        action.mode = 1;
      } else if (words[1] == "released") {
        action.mode = 2;
      } else if (const auto n = ParseNumber<std::int32_t>(words[1], 10)) {
        action.mode = *n;
      } else {
        Fail("mode: special, standard, released or a number");
        return std::nullopt;
      }
    } else if (verb == "parent") {
      action.kind = ActionKind::kParent;
      if (!need(1)) return std::nullopt;
      if (words[1] != "host" && words[1] != "null") {
        Fail("parent: host or null");
        return std::nullopt;
      }
      action.parentNull = words[1] == "null";
    } else if (verb == "press" || verb == "release") {
      action.kind = verb == "press" ? ActionKind::kPress : ActionKind::kRelease;
      if (!need(2)) return std::nullopt;
      const auto key = ParseNumber<int>(words[1], 10);
      if (!key || *key < 1 || *key > 12) {
        Fail("key must be 1 to 12");
        return std::nullopt;
      }
      if (words[2] != "keyboard" && words[2] != "consumer") {
        Fail("report must be keyboard or consumer");
        return std::nullopt;
      }
      action.key = *key;
      action.keyboard = words[2] == "keyboard";
    } else if (verb == "record" || verb == "record-length") {
      action.kind = ActionKind::kRecord;
      const bool statedLength = verb == "record-length";
      const std::size_t first = statedLength ? 3 : 2;
      if (words.size() < first) {
        Fail(statedLength ? "record-length <kind> <length> <hex bytes...>" : "record <kind> <hex bytes...>");
        return std::nullopt;
      }
      const auto kind = ParseInteger<unsigned>(words[1]);
      if (!kind || *kind > 0xFF) {
        Fail("reportKind must be 0 to 255");
        return std::nullopt;
      }
      action.reportKind = static_cast<std::uint8_t>(*kind);
      for (std::size_t i = first; i < words.size(); ++i) {
        const auto byte = ParseByte(words[i], 16);
        if (!byte) {
          Fail("not a hex byte: " + std::string(words[i]));
          return std::nullopt;
        }
        action.bytes.push_back(*byte);
      }
      std::optional<unsigned> length = action.bytes.size();
      if (statedLength) length = ParseInteger<unsigned>(words[2]);
      if (!length || *length > 0xFF) {
        Fail("reportLength must be 0 to 255");
        return std::nullopt;
      }
      action.reportLength = static_cast<std::uint8_t>(*length);
    } else if (verb == "wait") {
      action.kind = ActionKind::kWait;
      if (!need(1)) return std::nullopt;
      const auto ms = ParseNumber<std::uint32_t>(words[1], 10);
      if (!ms) {
        Fail("wait <ms>: a whole number of milliseconds");
        return std::nullopt;
      }
      action.ms = *ms;
    } else if (verb == "modefile") {
      action.kind = ActionKind::kModeFile;
      if (!need(1)) return std::nullopt;
    } else if (verb == "start" || verb == "resume") {
      action.kind = verb == "start" ? ActionKind::kStart : ActionKind::kResume;
      if (!need(0)) return std::nullopt;
    } else if (verb == "tray") {
      action.kind = ActionKind::kTray;
      if (!need(1)) return std::nullopt;
    } else if (verb == "session") {
      action.kind = ActionKind::kSession;
      if (!need(1)) return std::nullopt;
    } else if (verb == "check") {
      action.kind = ActionKind::kCheck;
      if (argc == 0) {
        Fail("check <what>");
        return std::nullopt;
      }
    } else {
      Fail("unknown action \"" + std::string(verb) + "\"");
      return std::nullopt;
    }
    return action;
  }

  std::optional<Output> ParseOutput(std::string_view line) {
    Output output;
    output.line = m_line;
    // A trailing "@<ms>" pins the time.
    const auto at = line.rfind(" @");
    if (at != std::string_view::npos && line.find('"', at) == std::string_view::npos) {
      const auto ms = ParseNumber<std::uint32_t>(line.substr(at + 2), 10);
      if (!ms) {
        Fail("@<ms>: a whole number of milliseconds");
        return std::nullopt;
      }
      output.atMs = *ms;
      line = Trim(line.substr(0, at));
    }
    output.text = std::string(line);
    const auto words = Words(line);
    if (words.empty()) {
      Fail("empty output");
      return std::nullopt;
    }
    const std::string_view verb = words[0];
    if (verb == "down" || verb == "up" || verb == "tap") {
      output.kind = verb == "down" ? OutputKind::kDown : verb == "up" ? OutputKind::kUp : OutputKind::kTap;
      const auto vk = words.size() == 2 ? ParseVirtualKey(words[1]) : std::nullopt;
      if (!vk) {
        Fail(std::string(verb) + " <vk>: a VK_ name, a letter or a hex code");
        return std::nullopt;
      }
      output.vk = *vk;
    } else if (verb == "event") {
      output.kind = OutputKind::kEvent;
      const auto code = words.size() == 3 ? ParseByte(words[1], 16) : std::nullopt;
      if (!code || (words[2] != "0" && words[2] != "1")) {
        Fail("event <code hex> <state 0|1>");
        return std::nullopt;
      }
      output.code = *code;
      output.state = words[2] == "1" ? 1 : 0;
    } else if (verb == "firmware") {
      output.kind = OutputKind::kFirmware;
    } else if (verb == "icon" || verb == "balloon") {
      output.kind = verb == "icon" ? OutputKind::kIcon : OutputKind::kBalloon;
    } else if (verb == "library-mode") {
      output.kind = OutputKind::kLibraryMode;
    } else if (verb == "message") {
      output.kind = OutputKind::kMessage;
    } else {
      Fail("unknown output \"" + std::string(verb) + "\"");
      return std::nullopt;
    }
    return output;
  }

  std::string_view m_file;
  int m_line = 0;
  std::string m_error;
};

}  // namespace

ParseResult ParseScenario(std::string_view text, std::string_view file) { return Parser(file).Run(text); }

ParseResult LoadScenarioFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ParseResult{std::nullopt, path + ": cannot be read"};
  std::ostringstream content;
  content << in.rdbuf();
  return ParseScenario(content.str(), path);
}

std::optional<std::uint8_t> ParseVirtualKey(std::string_view name) {
  for (const auto& key : kNamedKeys) {
    if (key.name == name) return key.vk;
  }
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return static_cast<std::uint8_t>(name[0]);
  if (name.starts_with("0x") || name.starts_with("0X")) return ParseByte(name, 16);
  return std::nullopt;
}

std::string VirtualKeyName(std::uint8_t vk) {
  for (const auto& key : kNamedKeys) {
    if (key.vk == vk) return std::string(key.name);
  }
  if (vk >= 'A' && vk <= 'Z') return std::string(1, static_cast<char>(vk));
  return Hex2(vk);
}

std::string Hex2(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 15];
}

}  // namespace scenario
