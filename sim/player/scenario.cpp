/*
 * Reads scenario text into actions with their expected outputs. Parser goes line by line: an
 * action line appends an action, and a "=>" line attaches an output to the last one, so order in
 * the file matters. A function that refuses a line records the error through Fail, and the first
 * error ends the parse with no scenario. Outputs keep both their written text and a canonical
 * form, built by the naming helpers at the end, which log readers can use for the same spelling.
 * Those helpers also sort output kinds into streams.
 */
#include "sim/player/scenario.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "common/hex.h"

namespace scenario {
namespace {

struct NamedKey {
  std::string_view name;
  std::uint8_t vk;
};
// Searched both ways, by name in ParseVirtualKey and by code in VirtualKeyName. The stated size
// must match the entries: a larger one would add entries with an empty name and code 0, and code 0
// would then print as nothing.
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
  // Taking \r as blank lets files with CRLF line ends parse like those with LF.
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const auto end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

// Whitespace-separated words; a "quoted text" is one word, quotes and escapes kept.
std::vector<std::string_view> Words(std::string_view s) {
  // The words are views into the text passed in and are valid only as long as it is. A quote opens
  // a quoted word just at the start of a word: a"b c" splits into a"b and c".
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t end = i;
    if (s[i] == '"') {
      end = i + 1;
      while (end < s.size() && s[end] != '"') end += s[end] == '\\' ? 2 : 1;
      // Includes the closing quote. A backslash as the last character steps one past the end, and
      // an unclosed quote stops at the end; the minimum brings both back to the size. Unquote then
      // refuses such a word.
      end = std::min(end + 1, s.size());
    } else {
      while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
    }
    words.push_back(s.substr(i, end - i));
    i = end;
  }
  return words;
}

// The text of a "quoted word", with \" \\ \n \r \t resolved; none when the word is not quoted.
std::optional<std::string> Unquote(std::string_view word) {
  if (word.size() < 2 || word.front() != '"' || word.back() != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i + 1 < word.size(); ++i) {
    if (word[i] != '\\') {
      text += word[i];
      continue;
    }
    // The last character is the closing quote, so a backslash right before it has nothing to
    // escape: in "a\" the quote belongs to the escape and the text is not closed.
    if (i + 2 >= word.size()) return std::nullopt;
    switch (word[++i]) {
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case '"':
      case '\\':
        text += word[i];
        break;
      default:
        // An unknown escape refuses the whole word instead of passing the backslash through, so a
        // typing slip in a scenario shows up as an error.
        return std::nullopt;
    }
  }
  return text;
}

bool OneOf(std::string_view word, std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), word) != choices.end();
}

template <typename T>
std::optional<T> ParseNumber(std::string_view s, int base) {
  // from_chars takes no 0x prefix in base 16, so it is cut off here. For base 16 the prefix is
  // optional: "1F" and "0x1F" both give 31.
  if (base == 16 && (s.starts_with("0x") || s.starts_with("0X"))) s.remove_prefix(2);
  T value{};
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // The whole word must be the number, so "12ms" and "+5" are refused. A value too large for T
  // sets the error as well: 5000000000 is no std::uint32_t. A minus sign passes for signed types
  // alone.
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
  // Read as unsigned and then checked, so 0x100 is refused and not cut down to 0.
  if (!value || *value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

// The file, the content or "missing".
bool ParseContent(std::string_view word, std::optional<std::string>& content) {
  // Only the bare word means no file; "missing" in quotes is content like other texts. An empty
  // quoted text is content too, so callers can tell an empty file from an absent one.
  if (word == "missing") {
    content.reset();
    return true;
  }
  content = Unquote(word);
  return content.has_value();
}

// Serves one Run: the line count and the error stay in the object. The file name is a view and
// must outlive the call.
class Parser {
 public:
  explicit Parser(std::string_view file) : m_file(file) {}

  ParseResult Run(std::string_view text) {
    Scenario result;
    result.file = std::string(m_file);
    std::size_t pos = 0;
    // Stops after the first line with an error. pos may equal the size, which lets empty text and
    // the part after a final newline count as one more, empty line.
    while (pos <= text.size() && m_error.empty()) {
      const auto newline = text.find('\n', pos);
      const auto raw = text.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
      // Counted before the line is parsed, since Fail and the parsed actions and outputs take
      // their line number from here. The first line is 1.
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
    // The first message wins, so a later failure on the same line cannot hide the cause.
    if (m_error.empty()) m_error = std::string(m_file) + ":" + std::to_string(m_line) + ": " + what;
  }

  void ParseLine(std::string_view line, Scenario& result) {
    if (line.empty() || line.front() == '#') return;
    if (line.starts_with("=>")) {
      // A check has no outputs of its own, so "=>" after one is refused just as it is before the
      // first action.
      if (result.actions.empty() || result.actions.back().kind == ActionKind::kCheck) {
        Fail("\"=>\" must follow an action");
        return;
      }
      // When ParseOutput gives none it has already called Fail, so nothing is attached and Run
      // stops.
      if (auto output = ParseOutput(Trim(line.substr(2)))) result.actions.back().expected.push_back(std::move(*output));
      return;
    }
    // Asks for a space or the bare word, so "titles" is not taken for a title but goes on to
    // ParseAction and fails there.
    if (line.starts_with("title ") || line == "title") {
      if (!result.title.empty()) Fail("a second title");
      result.title = std::string(Trim(line.substr(5)));
      return;
    }
    if (line.starts_with("skip wine")) {
      result.skipWine = std::string(Trim(line.substr(9)));
      if (result.skipWine.empty()) Fail("skip wine <why>");
      return;
    }
    if (auto action = ParseAction(line)) result.actions.push_back(std::move(*action));
  }

  std::optional<Action> ParseAction(std::string_view line) {
    const auto words = Words(line);
    Action action;
    action.line = m_line;
    action.text = std::string(line);
    // words[0] exists: ParseLine passes on trimmed lines that are not empty.
    const std::string_view verb = words[0];
    const auto argc = words.size() - 1;
    auto need = [&](std::size_t count) {
      if (argc == count) return true;
      Fail("\"" + std::string(verb) + "\" takes " + std::to_string(count) + " argument(s)");
      return false;
    };
    // A single word out of a list, kept in action.word.
    auto choice = [&](std::initializer_list<std::string_view> choices, const char* usage) {
      if (argc != 1 || !OneOf(words[1], choices)) {
        Fail(usage);
        return false;
      }
      action.word = std::string(words[1]);
      return true;
    };

    // Branches either call Fail and return at once or leave the outcome in ok. In both cases a
    // refused line must have called Fail, or Run would drop it without a word.
    bool ok = true;
    if (verb == "mode") {
      action.kind = ActionKind::kMode;
      if (!need(1)) return std::nullopt;
      if (words[1] == "special") {
        action.mode = 0;
      } else if (words[1] == "standard") {
        action.mode = 1;
      } else if (words[1] == "released") {
        // The three names stand for 0, 1 and 2. A plain number reaches other modes as well,
        // negative ones included, so a scenario can send a mode that has no name.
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
      // HeldKeys takes key - 1 as a table index and as an offset from F1, so 0 must not get past
      // this point.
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
      ok = ParseRecord(words, verb == "record-length", action);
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
      ok = argc == 1 && ParseContent(words[1], action.content);
      if (!ok) Fail("modefile \"<content>\" or missing");
    } else if (verb == "config") {
      action.kind = ActionKind::kConfig;
      // The count is tested first, so words[2] is read only when it is there. The name is taken
      // after the whole line has proved good.
      ok = argc == 2 && ParseContent(words[2], action.content);
      if (!ok) Fail("config <file> \"<content>\" or missing");
      if (ok) action.name = std::string(words[1]);
    } else if (verb == "start" || verb == "resume" || verb == "end") {
      action.kind = verb == "start" ? ActionKind::kStart : verb == "resume" ? ActionKind::kResume : ActionKind::kEnd;
      ok = need(0);
    } else if (verb == "tray") {
      action.kind = ActionKind::kTray;
      ok = choice({"special", "standard", "open", "key", "close"}, "tray special, standard, open, key or close");
    } else if (verb == "session") {
      action.kind = ActionKind::kSession;
      ok = choice({"disconnect", "connect", "lock", "unlock"}, "session disconnect, connect, lock or unlock");
    } else if (verb == "driver") {
      action.kind = ActionKind::kDriver;
      ok = choice({"vanish", "return"}, "driver vanish or return");
    } else if (verb == "firmware") {
      action.kind = ActionKind::kFirmware;
      ok = ParseFirmware(words, action);
    } else if (verb == "screenshot") {
      action.kind = ActionKind::kScreenshot;
      ok = ParseScreenshot(words, action);
    } else if (verb == "check") {
      action.kind = ActionKind::kCheck;
      ok = ParseCheck(words, action);
    } else {
      Fail("unknown action \"" + std::string(verb) + "\"");
      return std::nullopt;
    }
    if (!ok) return std::nullopt;
    return action;
  }

  bool ParseRecord(const std::vector<std::string_view>& words, bool statedLength, Action& action) {
    // "record-length" has the stated length as word 2, so its bytes start at word 3; for "record"
    // they start at word 2. No bytes at all is allowed in both.
    const std::size_t first = statedLength ? 3 : 2;
    if (words.size() < first) {
      Fail(statedLength ? "record-length <kind> <length> <hex bytes...>" : "record <kind> <hex bytes...>");
      return false;
    }
    const auto kind = ParseInteger<unsigned>(words[1]);
    if (!kind || *kind > 0xFF) {
      Fail("reportKind must be 0 to 255");
      return false;
    }
    action.reportKind = static_cast<std::uint8_t>(*kind);
    for (std::size_t i = first; i < words.size(); ++i) {
      const auto byte = ParseByte(words[i], 16);
      if (!byte) {
        Fail("not a hex byte: " + std::string(words[i]));
        return false;
      }
      action.bytes.push_back(*byte);
    }
    // For "record" the length is the number of bytes; "record-length" replaces it with the stated
    // one, which may differ. "record-length 1 8 AA" keeps one byte and a length of 8. Either way
    // it must fit in a byte, so a "record" with 256 bytes is refused here.
    std::optional<unsigned> length = action.bytes.size();
    if (statedLength) length = ParseInteger<unsigned>(words[2]);
    if (!length || *length > 0xFF) {
      Fail("reportLength must be 0 to 255");
      return false;
    }
    action.reportLength = static_cast<std::uint8_t>(*length);
    return true;
  }

  bool ParseFirmware(const std::vector<std::string_view>& words, Action& action) {
    constexpr const char* kUsage = "firmware refuse <result> [command <n>], firmware accept or firmware unreachable";
    const auto argc = words.size() - 1;
    if (argc == 1 && OneOf(words[1], {"accept", "unreachable"})) {
      action.word = std::string(words[1]);
      return true;
    }
    // Two arguments, or four with "command <n>"; three would be "command" without its number. The
    // size test guards the reads of words[2] to words[4] below.
    if ((argc != 2 && argc != 4) || words[1] != "refuse") {
      Fail(kUsage);
      return false;
    }
    action.word = "refuse";
    // Decimal unless it has the 0x prefix: "refuse 10" gives 10 and "refuse 0x10" gives 16. The
    // same holds for the command. Without a command, action.command keeps its default.
    const auto result = ParseInteger<std::uint32_t>(words[2]);
    if (!result) {
      Fail("firmware refuse <result>: a number, 0x... for hexadecimal");
      return false;
    }
    action.number = *result;
    if (argc == 4) {
      const auto command = ParseInteger<unsigned>(words[4]);
      if (words[3] != "command" || !command || *command > 0xFF) {
        Fail(kUsage);
        return false;
      }
      action.command = static_cast<int>(*command);
    }
    return true;
  }

  bool ParseScreenshot(const std::vector<std::string_view>& words, Action& action) {
    const auto argc = words.size() - 1;
    // A name alone, or a name with one of two fixed words. The window form has a third argument,
    // the title, and is settled separately below; other lines with three arguments leave ok false.
    bool ok = argc == 1 || (argc == 2 && (words[2] == "balloon" || words[2] == "tooltip"));
    if (argc == 3 && words[2] == "window") {
      action.content = Unquote(words[3]);
      ok = action.content.has_value();
    }
    if (!ok) {
      Fail("screenshot <name> [balloon | tooltip | window \"<title>\"]");
      return false;
    }
    action.name = std::string(words[1]);
    // Balloon, tooltip or window lands in action.word; with a name alone the word stays as it was.
    if (argc > 1) action.word = std::string(words[2]);
    return true;
  }

  bool ParseCheck(const std::vector<std::string_view>& words, Action& action) {
    const auto argc = words.size() - 1;
    if (argc == 0) {
      Fail("check <what>");
      return false;
    }
    action.word = std::string(words[1]);
    // Stays false for a word that no branch knows, so an unknown check ends in the same usage text
    // as a known one with wrong arguments.
    bool ok = false;
    if (words[1] == "file") {
      ok = argc == 3 && ParseContent(words[3], action.content);
      if (ok) action.name = std::string(words[2]);
    } else if (words[1] == "menu") {
      // The count decides whether words[2] exists, so it is tested before the word is parsed.
      const auto position = argc == 2 ? ParseNumber<std::uint32_t>(words[2], 10) : std::nullopt;
      ok = position.has_value();
      if (ok) action.number = *position;
    } else if (words[1] == "icon") {
      ok = argc == 2 && OneOf(words[2], {"special", "standard"});
      if (ok) action.name = std::string(words[2]);
    } else if (words[1] == "reader") {
      // With no second word the name stays as it was; "stopped" is the one word allowed and is
      // kept in action.name.
      ok = argc == 1 || (argc == 2 && words[2] == "stopped");
      if (argc == 2) action.name = std::string(words[2]);
    } else if (words[1] == "running") {
      ok = argc == 1;
    }
    if (!ok) {
      Fail(
          "check file <name> \"<content>\"|missing, check menu <position>, check icon special|standard, "
          "check reader [stopped] or check running");
    }
    return ok;
  }

  std::optional<Output> ParseOutput(std::string_view line) {
    Output output;
    output.line = m_line;
    // A trailing "@<ms>" pins the time; "@+<ms>" the time since the previous output of its kind.
    const auto at = line.rfind(" @");
    // A quote after the " @" means it lies inside a quoted text, so message "a @5" keeps its text
    // whole. In message "a" @5 no quote follows, and 5 is the time.
    if (at != std::string_view::npos && line.find('"', at) == std::string_view::npos) {
      std::string_view pin = line.substr(at + 2);
      const bool relative = pin.starts_with('+');
      if (relative) pin.remove_prefix(1);
      const auto ms = ParseNumber<std::uint32_t>(pin, 10);
      if (!ms) {
        Fail("@<ms>: a whole number of milliseconds");
        return std::nullopt;
      }
      (relative ? output.afterMs : output.atMs) = *ms;
      line = Trim(line.substr(0, at));
    }
    // Taken after the time is cut off; a reader of the output that wants the time must add it
    // again, as the capture player does in its failure text.
    output.text = std::string(line);
    const auto words = Words(line);
    // A bare "=>" gets here with no words, and words[0] below would read past the end.
    if (words.empty()) {
      Fail("empty output");
      return std::nullopt;
    }
    const std::string_view verb = words[0];
    const auto argc = words.size() - 1;
    bool ok = true;
    const char* usage = "";
    if (verb == "down" || verb == "up" || verb == "tap") {
      output.kind = verb == "down" ? OutputKind::kDown : verb == "up" ? OutputKind::kUp : OutputKind::kTap;
      const auto vk = argc == 1 ? ParseVirtualKey(words[1]) : std::nullopt;
      ok = vk.has_value();
      usage = verb == "down" ? "down <vk>: a VK_ name, a letter or a hex code"
              : verb == "up" ? "up <vk>: a VK_ name, a letter or a hex code"
                             : "tap <vk>: a VK_ name, a letter or a hex code";
      if (ok) {
        output.vk = vk.value_or(0);  // value_or: g++ 12 at -Os sees *vk as maybe unset
        // Built from the code and not from the word, so "down 0x70" and "down VK_F1" share the
        // canonical text "down VK_F1".
        output.canonical = std::string(verb) + " " + VirtualKeyName(output.vk);
      }
    } else if (verb == "event") {
      output.kind = OutputKind::kEvent;
      const auto code = argc == 2 ? ParseByte(words[1], 16) : std::nullopt;
      // `code` is set only when there are two arguments, so testing it first guards words[2].
      ok = code && (words[2] == "0" || words[2] == "1");
      usage = "event <code hex> <state 0|1>";
      if (ok) {
        output.code = *code;
        output.state = words[2] == "1" ? 1 : 0;
        // Hex2 evens out the spelling of the code, so the same code with and without 0x gives one
        // text.
        output.canonical = "event " + Hex2(*code) + " " + std::string(words[2]);
      }
    } else if (verb == "firmware" || verb == "firmware-refused") {
      output.kind = verb == "firmware" ? OutputKind::kFirmware : OutputKind::kFirmwareRefused;
      ok = ParseFirmwareOutput(words, output);
      usage = "firmware <command>: <hex bytes>";
    } else if (verb == "icon") {
      output.kind = OutputKind::kIcon;
      ok = argc == 1 && OneOf(words[1], {"special", "standard"});
      usage = "icon special or standard";
    } else if (verb == "icon-added") {
      output.kind = OutputKind::kIconAdded;
      ok = argc == 1 && ParseNumber<unsigned>(words[1], 10).has_value();
      usage = "icon-added <identifier>";
    } else if (verb == "icon-removed") {
      output.kind = OutputKind::kIconRemoved;
      ok = argc == 0;
      usage = "icon-removed";
    } else if (verb == "balloon") {
      output.kind = OutputKind::kBalloon;
      // A bare word must be one of the two names; other texts need quotes, which keeps a misspelt
      // name from passing as a text.
      ok = argc == 1 && (OneOf(words[1], {"special", "standard"}) || Unquote(words[1]));
      usage = "balloon special, standard or \"<text>\"";
    } else if (verb == "library-mode") {
      output.kind = OutputKind::kLibraryMode;
      ok = argc == 1 && ParseNumber<std::int32_t>(words[1], 10).has_value();
      usage = "library-mode <n>";
    } else if (OneOf(verb, {"library-init", "library-parent", "library-close"})) {
      output.kind = OutputKind::kLibraryCall;
      ok = argc == 0;
      usage = "library-init, library-parent and library-close take no argument";
    } else if (verb == "driver") {
      output.kind = OutputKind::kDriver;
      // GET_STATUS and READ_BATCH are refused here because DriverOutputText leaves them out of the
      // observations, so a line that expected one could not be met.
      ok = (argc == 2 && words[1] == "open" && OneOf(words[2], {"plain", "elan"})) ||
           (argc == 1 && OneOf(words[1], {"close", "MODE_SPECIAL", "MODE_STANDARD", "MODE_RELEASE", "SET_DEVICE_MASK",
                                          "GET_FEATURE"}));
      usage =
          "driver open plain|elan, driver close or driver MODE_SPECIAL|MODE_STANDARD|MODE_RELEASE|"
          "SET_DEVICE_MASK|GET_FEATURE";
    } else if (verb == "message") {
      output.kind = OutputKind::kMessage;
      const auto text = argc == 1 ? Unquote(words[1]) : std::nullopt;
      ok = text.has_value();
      usage = "message \"<text>\"";
      // Holds the text with its escapes resolved, so a \n in the scenario becomes a real line
      // break between the quotes.
      if (ok) output.canonical = "message \"" + *text + "\"";
    } else if (verb == "browser") {
      output.kind = OutputKind::kBrowser;
      ok = argc == 1;
      usage = "browser <address>";
    } else if (verb == "exit") {
      output.kind = OutputKind::kExit;
      ok = argc == 1 && ParseNumber<std::uint32_t>(words[1], 10).has_value();
      usage = "exit <code>";
    } else {
      Fail("unknown output \"" + std::string(verb) + "\"");
      return std::nullopt;
    }
    if (!ok) {
      Fail(usage);
      return std::nullopt;
    }
    // Fills in for the verbs that built no text above. Their words are joined as written, so
    // numbers in them are not respelt: "exit 00" stays different from "exit 0".
    if (output.canonical.empty()) output.canonical = Canonical(words);
    return output;
  }

  // "firmware 5: 03 a2 0c" -> command 5, data 03 A2 0C.
  static bool ParseFirmwareOutput(const std::vector<std::string_view>& words, Output& output) {
    // The colon must touch the command, as in "5:"; "5 :" is refused. A colon alone leaves an
    // empty number, which ParseNumber refuses.
    if (words.size() < 2 || !words[1].ends_with(':')) return false;
    const auto command = ParseNumber<unsigned>(words[1].substr(0, words[1].size() - 1), 10);
    if (!command || *command > 0xFF) return false;
    std::vector<std::uint8_t> data;
    for (std::size_t i = 2; i < words.size(); ++i) {
      const auto byte = ParseByte(words[i], 16);
      if (!byte) return false;
      data.push_back(*byte);
    }
    // FirmwareLogObservation goes through FirmwareText too, so spacing and letter case come out
    // alike on both sides. No data bytes is allowed.
    output.canonical = FirmwareText(words[0], static_cast<std::uint8_t>(*command), data);
    return true;
  }

  // The words joined by single spaces; quoted texts with their escapes resolved.
  static std::string Canonical(const std::vector<std::string_view>& words) {
    std::string text;
    for (const auto word : words) {
      if (!text.empty()) text += ' ';
      const auto unquoted = Unquote(word);
      text += unquoted ? "\"" + *unquoted + "\"" : std::string(word);
    }
    return text;
  }

  std::string_view m_file;
  int m_line = 0;
  std::string m_error;
};

}  // namespace

ParseResult ParseScenario(std::string_view text, std::string_view file) { return Parser(file).Run(text); }

ParseResult LoadScenarioFile(const std::string& path) {
  // Binary mode hands over the bytes as stored; the parser takes care of \r itself, so the result
  // does not depend on the platform's line-end handling.
  std::ifstream in(path, std::ios::binary);
  if (!in) return ParseResult{std::nullopt, path + ": cannot be read"};
  std::ostringstream content;
  // An empty file inserts nothing and sets a fail flag on `content`, but str() still gives an
  // empty text, which parses to a scenario without actions.
  content << in.rdbuf();
  return ParseScenario(content.str(), path);
}

std::optional<std::uint8_t> ParseVirtualKey(std::string_view name) {
  for (const auto& key : kNamedKeys) {
    if (key.name == name) return key.vk;
  }
  // On Windows the letter keys' codes equal their capital ASCII letters, so "A" is 0x41. Small
  // letters are refused, and a hex code needs its 0x, so that "70" is not read in the wrong base.
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return static_cast<std::uint8_t>(name[0]);
  if (name.starts_with("0x") || name.starts_with("0X")) return ParseByte(name, 16);
  return std::nullopt;
}

std::string VirtualKeyName(std::uint8_t vk) {
  // Gives back a text that ParseVirtualKey reads as the same code: a name from the table, else a
  // letter, else hex. 0x5B has a name and lies just past 'Z' (0x5A), so the two ranges do not
  // meet.
  for (const auto& key : kNamedKeys) {
    if (key.vk == vk) return std::string(key.name);
  }
  if (vk >= 'A' && vk <= 'Z') return std::string(1, static_cast<char>(vk));
  return Hex2(vk);
}

std::string FirmwareText(std::string_view verb, std::uint8_t command, const std::vector<std::uint8_t>& data) {
  std::string text = std::string(verb) + " " + std::to_string(command) + ":";
  // Without data the text ends at the colon, with no space after it, so "firmware 5:" has one
  // spelling.
  if (!data.empty()) text += " " + common::HexBytes(data);
  return text;
}

Stream StreamOf(OutputKind kind) {
  // Has no default, so a compiler that warns about unhandled enumerators can point here when a
  // kind is added. kExit breaks out to the return below, which also covers values outside the
  // enum.
  switch (kind) {
    case OutputKind::kDown:
    case OutputKind::kUp:
    case OutputKind::kTap:
      return Stream::kKeys;
    case OutputKind::kEvent:
      return Stream::kEvents;
    case OutputKind::kFirmware:
    case OutputKind::kFirmwareRefused:
      return Stream::kFirmware;
    case OutputKind::kIcon:
    case OutputKind::kIconAdded:
    case OutputKind::kIconRemoved:
    case OutputKind::kBalloon:
      return Stream::kTray;
    case OutputKind::kLibraryMode:
    case OutputKind::kLibraryCall:
      return Stream::kLibrary;
    case OutputKind::kDriver:
      return Stream::kDriver;
    case OutputKind::kMessage:
      return Stream::kMessages;
    case OutputKind::kBrowser:
      return Stream::kBrowser;
    case OutputKind::kExit:
      break;
  }
  return Stream::kProcess;
}

std::string_view StreamName(Stream stream) {
  switch (stream) {
    case Stream::kKeys:
      return "key strokes";
    case Stream::kEvents:
      return "key events";
    case Stream::kFirmware:
      return "firmware";
    case Stream::kTray:
      return "tray icon";
    case Stream::kLibrary:
      return "library calls";
    case Stream::kDriver:
      return "driver requests";
    case Stream::kMessages:
      return "message boxes";
    case Stream::kBrowser:
      return "browser";
    case Stream::kProcess:
      break;
  }
  return "processes";
}

// Text with the 0x prefix, which ParseByte in base 16 reads back to the same value.
std::string Hex2(std::uint8_t value) { return "0x" + common::HexByte(value); }

}  // namespace scenario
