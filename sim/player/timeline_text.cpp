/*
 * Turns a scenario's actions and the outputs observed after them into English lines, at two
 * levels. The Describe functions keep codes and bytes, while the Tell functions use the user's
 * terms and fall back on DescribeAction where they have no wording of their own. Actions are told
 * one at a time; observations go in as a list and come out as lines carrying the time of the first
 * observation they tell. Both observation loops share one idea: a `told` flag per observation, set
 * when a stroke is merged into an earlier line so that it is not told twice. The tour also folds
 * runs of equal lines together as its last step.
 */
#include "sim/player/timeline_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace scenario {
namespace {

// One row of a lookup table from block text to its explanation. The views point at string
// literals, so a row owns nothing.
struct Meaning {
  std::string_view block;  // as FirmwareText writes it, without the verb
  std::string_view meaning;
};
// The match is on the exact text, spaces and length prefix included, so a block written any other
// way gets no explanation. The array's size is spelled out and has to follow the number of rows.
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

// Indexed by event code minus 0x3A, so the order is the code order: 0x3A is the first entry and
// 0x47 the fourteenth. Inserting or moving an entry shifts the meaning of the codes behind it, and
// the range test in EventMeaning has to match the size.
constexpr std::array<std::string_view, 14> kEventMeanings{
    "hot key 1",     "hot key 2",  "hot key 3",           "hot key 4",      "hot key 5",
    "hot key 6",     "mute",       "volume down",         "volume up",      "previous track",
    "play or pause", "next track", "previous track held", "next track held"};

// Returns a ready suffix with its own leading space, or nothing for an unlisted block, so the
// caller can append it without a test. Accepted and refused writes both work, as everything up to
// the first space is dropped: "firmware 5: 03 A2 0C" leaves "5: 03 A2 0C" and yields " (hot key
// 3)".
std::string FirmwareMeaning(std::string_view text) {
  const auto space = text.find(' ');
  const std::string_view block = text.substr(space + 1);
  for (const auto& known : kFirmwareMeanings) {
    if (known.block == block) return " (" + std::string(known.meaning) + ")";
  }
  return {};
}

// Relies on fixed positions: six characters of "event ", then four of code. "event 0x3C 1" gives
// 0x3C, index 2, and so "0x3C press (hot key 3)"; 0xF3 gives "F3". A code outside both ranges is
// told without a parenthesis. A shorter text or one without a number there makes substr or stoul
// throw.
std::string EventMeaning(std::string_view text) {
  // "event 0x3C 1"
  const unsigned code = static_cast<unsigned>(std::stoul(std::string(text.substr(6, 4)), nullptr, 16));
  // Whatever does not end in " 1" counts as a release.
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
    // CR and LF become visible two-character escapes, so that the content cannot break the time
    // line's one line per entry. Other characters pass through as they are.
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

// Names the key by how it is reported, without regard to the mode in force; KeyInMode is the
// counterpart that takes the mode into account.
std::string Key(const Action& action) {
  return "top-row key " + std::to_string(action.key) +
         (action.keyboard ? " (F" + std::to_string(action.key) + " in the keyboard report)" : " (its consumer usage)");
}

}  // namespace

// Words one action from its own fields alone, without looking at its neighbours. TellAction ends
// here for the kinds it does not word itself, so a change of text shows in both the detail and the
// tour.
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
      if (action.word == "key") {
        return "you reach the tray icon from the keyboard (Win+B, the arrow keys), press Enter, then Down: its menu "
               "opens at the icon, its first item selected";
      }
      if (action.word == "close") return "you press Esc: the tray menu closes";
      // Reached by any tray word not handled above; anything but "special" is told as the standard
      // mode entry.
      return "you choose \"" +
             std::string(action.word == "special" ? "Special function mode" : "Standard F1-F12 mode") +
             "\" in the tray menu";
    case ActionKind::kSession:
      if (action.word == "disconnect") return "you switch to another user: the console session goes away";
      if (action.word == "connect") return "you switch back: the console session returns";
      // The word itself serves as the verb of the sentence, so a new session word needs a case
      // above unless it reads well here.
      return "you " + action.word + " the workstation";
    case ActionKind::kResume:
      return "the notebook wakes up from sleep (automatic resume)";
    case ActionKind::kDriver:
      return action.word == "vanish" ? "the keyboard device goes away" : "the keyboard device comes back";
    case ActionKind::kFirmware:
      if (action.word == "accept") return "the firmware accepts writes again";
      if (action.word == "unreachable") return "the firmware cannot be reached";
      // The command is optional: without one the sentence speaks of writes in general, and with
      // one the number is written in decimal.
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
  // Checks arrive here by the break above. The first six characters of the action's text are
  // dropped in favour of the "check: " put in front, so a text shorter than that makes substr
  // throw.
  return "check: " + action.text.substr(6);
}

// Walks the observations once and gives each its own line, except that a down absorbs its up. In
// "down A, down B, up B, up A" the next stroke after A's down is not its up, so the result is
// "down A", "tap B", "up A".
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
          // The up lies further on in the list; marking it makes the loop pass over it when it
          // gets there. The tap therefore carries the time of the down.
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
        // The fixed offsets in this and the following cases cut off the stream's own prefix, here
        // the eight characters of "library-". They depend on how the observer spells the text and
        // have to change with it.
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
    // Pairs the line just added with its observation's time. The size test keeps a stream value
    // that no case handles from repeating an earlier line, or from calling back() on an empty
    // vector.
    if (lines.size() > before) timed.push_back({observations[i].atMs, lines.back()});
  }
  return timed;
}

namespace {

constexpr std::string_view kSpecialMode = "special function mode";
constexpr std::string_view kStandardMode = "standard F1-F12 mode";

// What a firmware block does, in the user's terms.
struct FirmwareWords {
  std::string_view block;
  std::string_view words;
};
// Holds the same ten blocks as kFirmwareMeanings, worded as whole sentences for the tour. A block
// added to just one table is explained in one view and shown as bare bytes in the other.
constexpr std::array<FirmwareWords, 10> kFirmwareWords{{
    {"5: 03 A0 FA", "the firmware: the saved mode is applied"},
    {"2: 01", "the firmware: a mode setting follows"},
    {"5: 22 0E 77", "the firmware switches the top row to special function mode"},
    {"5: 22 0E 66", "the firmware switches the top row to standard F1-F12 mode"},
    {"4: 22 0E", "the firmware: the saved mode is in force"},
    {"5: 03 A2 0B", "the firmware gets hot key 2"},
    {"5: 03 A2 0C", "the firmware gets hot key 3"},
    {"5: 03 A2 0D", "the firmware gets hot key 4"},
    {"5: 03 A2 0E", "the firmware gets hot key 5"},
    {"5: 03 A2 0F", "the firmware gets hot key 6"},
}};

// One row from a virtual key's name to the label a user knows it by.
struct KeyWords {
  std::string_view name;
  std::string_view words;
};
// Lists the keys whose name without "VK_" would not read well; KeyName derives the others, so
// VK_F3 needs no row.
constexpr std::array<KeyWords, 10> kKeyWords{{
    {"VK_VOLUME_MUTE", "Mute"},
    {"VK_VOLUME_DOWN", "Volume Down"},
    {"VK_VOLUME_UP", "Volume Up"},
    {"VK_MEDIA_NEXT_TRACK", "Next Track"},
    {"VK_MEDIA_PREV_TRACK", "Previous Track"},
    {"VK_MEDIA_PLAY_PAUSE", "Play/Pause"},
    {"VK_SHIFT", "Shift"},
    {"VK_CONTROL", "Ctrl"},
    {"VK_MENU", "Alt"},
    {"VK_LWIN", "Windows"},
}};

// The chords the library sends for a held media key.
struct ChordWords {
  std::string_view chord;
  std::string_view words;
};
// The chord is compared as TellStrokes spells it, with labels from kKeyWords in the order the
// modifiers went down. Changing a label there, "Ctrl" for instance, means changing it here too, or
// the explanation silently drops out.
constexpr std::array<ChordWords, 2> kChordWords{{
    {"Shift+Ctrl+F", "what holding next track sends"},
    {"Shift+Ctrl+B", "what holding previous track sends"},
}};

// Decides which held keys may lead a chord in TellStrokes. Another name added here should get a
// label in kKeyWords as well, since it will appear in front of a "+".
bool IsModifier(std::string_view key) {
  return key == "VK_SHIFT" || key == "VK_CONTROL" || key == "VK_MENU" || key == "VK_LWIN";
}

// A file's content as the user reads it: one line in quotes, or several lines indented under it.
std::string Readable(const std::string& content) {
  // Either a CR or an LF selects the indented form. Empty content has neither and reads as an
  // empty pair of quotes.
  if (content.find_first_of("\r\n") == std::string::npos) return " \"" + content + "\"";
  std::string out = ":";
  std::size_t start = 0;
  // Splits at LF and drops one CR before it, so "a\r\nb\n" gives the two lines "a" and "b". A
  // final LF leaves `start` at the size and adds no empty line, while blank lines in the middle
  // are kept.
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (line.ends_with('\r')) line.pop_back();
    out += "\n                 | " + line;
    start = end + 1;
  }
  return out;
}

// The mode in force before the action at `index`, as far as the actions say: a mode state file that
// does not read "mode=0" starts special function mode; the tray and the library host change it.
int ModeBefore(const std::vector<Action>& actions, std::size_t index) {
  // Counts as the capture library does, 0 special and 1 standard, which is the reverse of the
  // file's digits: content "mode=0" gives 1. Later actions override earlier ones, so the last one
  // that sets a mode wins, and 0 stands when none does.
  int mode = 0;
  for (std::size_t i = 0; i < index && i < actions.size(); ++i) {
    const Action& action = actions[i];
    if (action.kind == ActionKind::kModeFile) mode = action.content && *action.content == "mode=0" ? 1 : 0;
    if (action.kind == ActionKind::kTray && (action.word == "special" || action.word == "standard")) {
      mode = action.word == "standard" ? 1 : 0;
    }
    if (action.kind == ActionKind::kMode) mode = action.mode;
  }
  return mode;
}

// The top-row key as it acts in this mode: a keyboard report's key is an F key in standard mode.
std::string KeyInMode(const Action& action, int mode) {
  const std::string key = "top-row key " + std::to_string(action.key);
  if (!action.keyboard) return key + " (" + TopRowKeyName(action.key) + ", sent as a media key)";
  if (mode == 1) return key + " (F" + std::to_string(action.key) + ": " + std::string(kStandardMode) + ")";
  return key + " (" + TopRowKeyName(action.key) + ")";
}

std::string TellFirmware(std::string_view text) {
  const std::string_view block = text.substr(text.find(' ') + 1);
  // Refusals are answered before the table is searched; otherwise a refused "5: 22 0E 77" would be
  // told as a switch that took place.
  if (text.starts_with("firmware-refused")) return "the firmware refuses command " + std::string(block);
  for (const auto& known : kFirmwareWords) {
    if (known.block == block) return std::string(known.words);
  }
  return "the firmware gets command " + std::string(block);
}

// Exact texts come first, then balloons, and an unrecognised text is shown as it stands rather
// than dropped. A balloon other than the two modes appears without added quotes, and an empty
// title selects the shorter sentence.
std::string TellTray(std::string_view text, std::string_view balloonTitle) {
  if (text == "icon-added 131") return "Tessel's icon appears in the notification area; its menu offers both modes";
  if (text == "icon-added 132") {
    return "Tessel's icon appears in the notification area; its menu shows standard F1-F12 mode alone (no firmware "
           "access)";
  }
  if (text == "icon special") return "the icon becomes the special function mode icon";
  if (text == "icon standard") return "the icon becomes the standard F1-F12 mode icon (crossed out)";
  if (text == "icon-removed") return "Tessel's icon leaves the notification area";
  if (text.starts_with("balloon ")) {
    const std::string_view shown = text.substr(8);
    const std::string body = shown == "special"    ? "\"Special function mode\""
                             : shown == "standard" ? "\"Standard F1-F12 mode\""
                                                   : std::string(shown);
    return balloonTitle.empty() ? "a balloon says " + body
                                : "a balloon titled \"" + std::string(balloonTitle) + "\" says " + body;
  }
  return "tray: " + std::string(text);
}

std::string TellLibrary(std::string_view text) {
  if (text == "library-init") return "Tessel attaches the capture library";
  if (text == "library-parent") return "Tessel gives the capture library its window";
  if (text == "library-close") return "Tessel detaches the capture library";
  if (text.starts_with("library-mode ")) {
    return "the capture library is put into " +
           std::string(LibraryModeName(std::atoi(std::string(text.substr(13)).c_str())));
  }
  return "capture library: " + std::string(text);
}

// Expects the seven characters of "driver " in front. A request not listed is passed on in its raw
// spelling.
std::string TellDriver(std::string_view text) {
  const std::string_view what = text.substr(7);  // after "driver "
  if (what == "open plain") return "the capture library opens the keyboard";
  if (what == "open elan") return "the capture library opens the keyboard (its Elan device)";
  if (what == "close") return "the capture library closes the keyboard";
  if (what == "MODE_SPECIAL") return "the keyboard driver: special function mode";
  if (what == "MODE_STANDARD") return "the keyboard driver: standard F1-F12 mode";
  if (what == "MODE_RELEASE") return "the keyboard driver lets the top row go (as the keyboard sends it)";
  return "the keyboard driver gets " + std::string(what);
}

// Words a single observation of any stream but the keys. Strokes need their neighbours to make
// sense, so TellObservations sends them to TellStrokes; the raw text at the end is just the
// fallback for them.
std::string TellOne(const Observation& observation, std::string_view balloonTitle) {
  const std::string_view text = observation.text;
  switch (observation.stream) {
    case Stream::kEvents: {
      // "event 0x3C 1"
      const auto code = static_cast<unsigned>(std::stoul(std::string(text.substr(6, 4)), nullptr, 16));
      return "Tessel hears " + KeyEventName(code) + (text.ends_with(" 1") ? " pressed" : " released");
    }
    case Stream::kFirmware:
      return TellFirmware(text);
    case Stream::kTray:
      return TellTray(text, balloonTitle);
    case Stream::kLibrary:
      return TellLibrary(text);
    case Stream::kDriver:
      return TellDriver(text);
    case Stream::kMessages:
      return "a message box says " + std::string(text.substr(8)) + "; it is read and closed";
    case Stream::kBrowser:
      return "the browser opens " + std::string(text.substr(8));
    case Stream::kProcess:
      return "Tessel.exe ends (exit code " + std::string(text.substr(5)) + ")";
    case Stream::kKeys:
      break;
  }
  return std::string(text);
}

// A key observation split into its direction and key name, so that strokes can be compared by key.
struct Stroke {
  bool down = false;
  std::string key;
};
// "down VK_F3" becomes {true, "VK_F3"}. Any text that does not begin with "down " is taken as an
// up.
Stroke StrokeOf(std::string_view text) {
  return {text.starts_with("down "), std::string(text.substr(text.find(' ') + 1))};
}

// The strokes from `first` on: modifiers down, one key down and up, the modifiers up again make one
// chord; a down and its up one key; anything else one stroke. Marks what it tells.
std::string TellStrokes(const std::vector<Observation>& observations, std::size_t first, std::vector<bool>& told) {
  // Positions of the strokes still untold. Working on these lets a chord be recognised although
  // other streams' observations lie between its strokes; those stay unmarked and get their own
  // lines.
  std::vector<std::size_t> keys;
  for (std::size_t i = first; i < observations.size(); ++i) {
    if (observations[i].stream == Stream::kKeys && !told[i]) keys.push_back(i);
  }
  const auto stroke = [&](std::size_t n) { return StrokeOf(observations[keys[n]].text); };
  std::size_t n = 0;
  std::vector<std::string> modifiers;
  // A key down and up at once is a tap, a modifier's too; modifiers held down lead a chord.
  const bool plainTap = keys.size() >= 2 && stroke(0).down && !stroke(1).down && stroke(1).key == stroke(0).key;
  // Collects the leading modifiers and leaves `n` at the main key. Without the plainTap test,
  // Shift down and up would have its down taken as a chord's modifier, no tap would follow, and
  // the two strokes would be told separately.
  while (!plainTap && n < keys.size() && stroke(n).down && IsModifier(stroke(n).key)) {
    modifiers.push_back(stroke(n++).key);
  }
  // The bounds test must come first, as `n` may already equal the number of strokes when modifiers
  // are all there is.
  const bool tap = n + 1 < keys.size() && stroke(n).down && !stroke(n + 1).down && stroke(n + 1).key == stroke(n).key;
  std::size_t end = n + 2;
  std::vector<std::string> released;
  // The modifiers may come up in any order. For down Shift, down Ctrl, down F, up F, up Ctrl, up
  // Shift, `n` is 2, `end` starts at 4 and stops at 6 with both releases found, which gives
  // "Shift+Ctrl+F".
  while (tap && end < keys.size() && released.size() < modifiers.size() && !stroke(end).down &&
         std::find(modifiers.begin(), modifiers.end(), stroke(end).key) != modifiers.end()) {
    released.push_back(stroke(end++).key);
  }
  // All or nothing: a chord counts when as many releases followed as modifiers went down. For a
  // plain tap both lists are empty, so it passes here too and is told by the key's name alone.
  if (tap && released.size() == modifiers.size()) {
    std::string chord;
    for (const auto& modifier : modifiers) chord += KeyName(modifier) + "+";
    chord += KeyName(stroke(n).key);
    for (std::size_t i = 0; i < end; ++i) told[keys[i]] = true;
    for (const auto& known : kChordWords) {
      if (known.chord == chord) return "Windows gets " + chord + " (" + std::string(known.words) + ")";
    }
    return "Windows gets " + chord;
  }
  // No chord and no tap, so just the first stroke is told and marked. Down Shift, down Ctrl, up
  // Ctrl, up Shift thus becomes "Shift going down", "Ctrl" and "Shift coming up" over three calls.
  told[first] = true;
  const Stroke alone = StrokeOf(observations[first].text);
  return "Windows gets " + KeyName(alone.key) + (alone.down ? " going down" : " coming up");
}

}  // namespace

// The returned views point at literals, so callers may keep them. Unlisted numbers get a wording
// of their own instead of an error.
std::string_view LibraryModeName(int mode) {
  switch (mode) {
    case 0:
      return kSpecialMode;
    case 1:
      return kStandardMode;
    case 2:
      return "released mode (the top row as the keyboard sends it)";
    default:
      return "an unknown mode";
  }
}

// Compares the whole content, so "mode=1" with a line break after it already counts as no valid
// mode.
std::string_view ModeFileMeaning(std::string_view content) {
  if (content == "mode=1") return kSpecialMode;
  if (content == "mode=0") return kStandardMode;
  return "no valid mode (special function mode applies, and the file is written anew)";
}

// Keys 1 to 6 are the hot keys and 7 to 12 index kMedia from 0, so key 10 is "previous track". A
// number outside 1 to 12 is still named, as "key N", and does not reach the array.
std::string TopRowKeyName(int key) {
  constexpr std::array<std::string_view, 6> kMedia{"mute",           "volume down",   "volume up",
                                                   "previous track", "play or pause", "next track"};
  if (key >= 1 && key <= 6) return "hot key " + std::to_string(key);
  if (key >= 7 && key <= 12) return std::string(kMedia[static_cast<std::size_t>(key - 7)]);
  return "key " + std::to_string(key);
}

std::string KeyName(std::string_view virtualKey) {
  // The table goes before the prefix rule; the other way round VK_VOLUME_UP would come out as
  // "VOLUME_UP".
  for (const auto& known : kKeyWords) {
    if (known.name == virtualKey) return std::string(known.words);
  }
  if (virtualKey.starts_with("VK_")) return std::string(virtualKey.substr(3));  // VK_F3 -> F3
  return std::string(virtualKey);
}

// Codes 0x3A to 0x45 are top-row keys 1 to 12 in order: 0x45 - 0x3A + 1 is 12, "next track". The
// two codes after them are the held tracks, which TopRowKeyName does not know. For anything else
// the low byte is shown.
std::string KeyEventName(unsigned code) {
  if (code >= 0x3A && code <= 0x45) return TopRowKeyName(static_cast<int>(code - 0x3A + 1));
  if (code == 0x46) return "previous track held";
  if (code == 0x47) return "next track held";
  if (code >= 0xF1 && code <= 0xFC) return "F" + std::to_string(code - 0xF0);
  return "key event " + Hex2(static_cast<std::uint8_t>(code));
}

// Takes the whole list because a press depends on the modes set before it and a wait on the action
// just before it. An index past the end throws from at().
std::string TellAction(const std::vector<Action>& actions, std::size_t index) {
  const Action& action = actions.at(index);
  switch (action.kind) {
    case ActionKind::kPress:
      return "you press " + KeyInMode(action, ModeBefore(actions, index));
    case ActionKind::kRelease:
      return "you let go of top-row key " + std::to_string(action.key);
    case ActionKind::kWait:
      // Looks at the directly preceding action alone; a second wait in a row is told as "you
      // wait".
      if (index > 0 && actions[index - 1].kind == ActionKind::kPress) {
        return "you hold it down for " + std::to_string(action.ms) + " ms";
      }
      return "you wait " + std::to_string(action.ms) + " ms";
    case ActionKind::kStart:
      return "Tessel.exe starts, as at logon";
    case ActionKind::kModeFile:
      return action.content ? "the mode state file (Kor.ini) reads \"" + *action.content +
                                  "\": " + std::string(ModeFileMeaning(*action.content))
                            : "there is no mode state file (Kor.ini) yet";
    case ActionKind::kConfig:
      return action.content ? action.name + " next to the program reads" + Readable(*action.content)
                            : "there is no " + action.name + " next to the program";
    case ActionKind::kMode:
      return "the host puts the capture library into " + std::string(LibraryModeName(action.mode));
    case ActionKind::kScreenshot:
      return "a picture of the screen: " + action.name;
    case ActionKind::kCheck:
      // The mode state file gets its meaning added, which needs content to interpret. When it is
      // expected to be absent, the general file case below says that it is not there.
      if (action.word == "file" && action.name == "Kor.ini" && action.content) {
        return "check: the mode state file (Kor.ini) reads \"" + *action.content + "\" (" +
               std::string(ModeFileMeaning(*action.content)) + ")";
      }
      if (action.word == "file") {
        return "check: " + action.name + (action.content ? " reads" + Readable(*action.content) : " is not there");
      }
      break;
    default:
      break;
  }
  return DescribeAction(action);
}

// Tells strokes in groups and everything else singly, in the order given. Repeats are summed up
// last, since a held key's strokes become equal lines only once each down and up has been merged.
std::vector<TimelineLine> TellObservations(const std::vector<Observation>& observations,
                                           std::string_view balloonTitle) {
  std::vector<TimelineLine> lines;
  std::vector<bool> told(observations.size(), false);
  for (std::size_t i = 0; i < observations.size(); ++i) {
    if (told[i]) continue;
    if (observations[i].stream == Stream::kKeys) {
      // `told` is passed by reference: TellStrokes marks the later strokes it used up, and the
      // loop then skips them.
      lines.push_back({observations[i].atMs, TellStrokes(observations, i, told)});
      continue;
    }
    told[i] = true;
    lines.push_back({observations[i].atMs, TellOne(observations[i], balloonTitle)});
  }
  return SummariseRepeats(lines);
}

std::vector<TimelineLine> SummariseRepeats(const std::vector<TimelineLine>& lines) {
  std::vector<TimelineLine> out;
  for (std::size_t i = 0; i < lines.size();) {
    // Finds the end of the run of equal texts, one past its last line. It is at least i + 1, so
    // both branches below move forward. A different line in between ends the run.
    std::size_t end = i + 1;
    while (end < lines.size() && lines[end].text == lines[i].text) ++end;
    const std::size_t count = end - i;
    if (count < 3) {
      out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(i),
                 lines.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
      continue;
    }
    const double span = lines[end - 1].atMs - lines[i].atMs;
    // There is one gap fewer than lines: 14 lines at 0, 30, ... 390 ms span 390 ms over 13 gaps, a
    // mean of 30. The count is at least 3 here, so the divisor is not zero.
    const double mean = span / static_cast<double>(count - 1);
    // Lines that all carry the same time have no pace to state and get the "in N ms" wording. So
    // do uneven ones: at 0, 10 and 100 ms the mean is 50, and the first gap is off by 40, more
    // than the 25 allowed.
    bool even = mean > 0;
    for (std::size_t j = i + 1; j < end && even; ++j) {
      even = std::abs(lines[j].atMs - lines[j - 1].atMs - mean) <= mean / 2;
    }
    const std::string times = std::to_string(count) + " times";
    out.push_back(
        {lines[i].atMs, lines[i].text + (even ? ", every " + std::to_string(std::lround(mean)) + " ms, " + times
                                              : ", " + times + " in " + std::to_string(std::lround(span)) + " ms")});
    i = end;
  }
  return out;
}

}  // namespace scenario
