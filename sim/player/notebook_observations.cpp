/*
 * Turns log lines and key strokes into timed observations whose texts follow the scenario's output
 * syntax. Log lines first lose their time stamp, then the first words decide what is built; a line
 * that is malformed or states no output gives none. Key names, hex codes and firmware blocks are
 * written by the same helpers the scenario parser uses, so both sides spell one output alike.
 */
#include "sim/player/notebook_observations.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "capture/key_scan_codes.h"

namespace scenario {
namespace {

// The balloon texts of the two modes when no configuration file gives others.
constexpr std::string_view kSpecialText = "Special function mode";
// ObserverLogObservation turns these exact texts into the short names "special" and "standard"; a
// balloon with another text keeps it in quotes.
constexpr std::string_view kStandardText = "Standard F1-F12 mode";

// Splits "<ms> <rest>".
bool Stamp(std::string_view line, double& ms, std::string_view& rest) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return false;
  // strtod needs a terminated string, which a view does not promise, hence the copy.
  const std::string number(line.substr(0, space));
  char* end = nullptr;
  ms = std::strtod(number.c_str(), &end);
  // The whole word must be a number, so "12x" is refused. A line that starts with a space gives an
  // empty word, which the end test alone would let through.
  if (end != number.c_str() + number.size() || number.empty()) return false;
  rest = line.substr(space + 1);
  return true;
}

std::vector<std::string> Quoted(std::string_view text) {
  std::vector<std::string> parts;
  for (std::size_t i = text.find('"'); i != std::string_view::npos; i = text.find('"', i)) {
    const auto end = text.find('"', i + 1);
    if (end == std::string_view::npos) break;
    parts.emplace_back(text.substr(i + 1, end - i - 1));
    i = end + 1;
  }
  return parts;
}

}  // namespace

std::optional<Observation> FirmwareLogObservation(std::string_view line) {
  double ms = 0;
  std::string_view rest;
  if (!Stamp(line, ms, rest)) return std::nullopt;
  std::istringstream words{std::string(rest)};
  std::string verb;
  std::string instance;
  // The instance is read to step over it and does not reach the observation; the same goes for the
  // result of a refusal.
  words >> verb >> instance;
  if (verb == "refuse") {
    std::string result;
    words >> result;
  } else if (verb != "put") {
    return std::nullopt;
  }
  std::vector<std::uint8_t> block;
  for (std::string byte; words >> byte;) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(byte.data(), byte.data() + byte.size(), value, 16);
    if (error != std::errc() || end != byte.data() + byte.size() || value > 0xFF) return std::nullopt;
    block.push_back(static_cast<std::uint8_t>(value));
  }
  // Byte 2 is the command and byte 3 the count of data bytes from byte 4 on. A count of 3 needs at
  // least 7 bytes; whatever follows the data is left out. The size test comes first because
  // block[3] is read after it.
  if (block.size() < 4 || 4u + block[3] > block.size()) return std::nullopt;
  const std::vector<std::uint8_t> data(block.begin() + 4, block.begin() + 4 + block[3]);
  return Observation{Stream::kFirmware, FirmwareText(verb == "put" ? "firmware" : "firmware-refused", block[2], data),
                     ms};
}

std::optional<Observation> ObserverLogObservation(std::string_view line) {
  double ms = 0;
  std::string_view rest;
  if (!Stamp(line, ms, rest)) return std::nullopt;
  if (rest.ends_with(" refused")) return std::nullopt;  // the shell said no: nothing shows
  const auto is = [&](std::string_view prefix) { return rest.starts_with(prefix); };
  const auto after = [&](std::string_view prefix) { return std::string(rest.substr(prefix.size())); };
  if (is("tray add ")) {
    const std::string added = after("tray add ");
    // Keeps the first word after "tray add ". With no space left, find gives npos and substr takes
    // it all.
    return Observation{Stream::kTray, "icon-added " + added.substr(0, added.find(' ')), ms};
  }
  if (is("tray icon ")) return Observation{Stream::kTray, "icon " + after("tray icon "), ms};
  if (rest == "tray delete") return Observation{Stream::kTray, "icon-removed", ms};
  if (is("tray balloon ")) {
    const auto texts = Quoted(rest);
    // The second of the two quoted texts names the balloon; the first does not reach the
    // observation.
    if (texts.size() != 2) return std::nullopt;
    const std::string& text = texts[1];
    const std::string name = text == kSpecialText ? "special" : text == kStandardText ? "standard" : "\"" + text + "\"";
    return Observation{Stream::kTray, "balloon " + name, ms};
  }
  // Must come before the plain "library " test, which would match these lines as well and give
  // "library-mode" by another road.
  if (is("library mode ")) return Observation{Stream::kLibrary, "library-mode " + after("library mode "), ms};
  if (is("library ")) return Observation{Stream::kLibrary, "library-" + after("library "), ms};
  if (is("event ")) {
    std::istringstream words{after("event ")};
    std::string code;
    std::string state;
    words >> code >> state;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value, 16);
    if (error != std::errc() || value > 0xFF || (state != "0" && state != "1")) return std::nullopt;
    return Observation{Stream::kEvents, "event " + Hex2(static_cast<std::uint8_t>(value)) + " " + state, ms};
  }
  return std::nullopt;
}

std::optional<MenuSeen> ObserverLogMenu(std::string_view line) {
  double ms = 0;
  std::string_view rest;
  if (!Stamp(line, ms, rest) || !rest.starts_with("menu ")) return std::nullopt;
  std::istringstream words{std::string(rest.substr(5))};
  std::string defaultItem;
  std::string checked;
  words >> defaultItem >> checked;
  MenuSeen menu;
  menu.atMs = ms;
  // A "-" stands for no default item and becomes -1, which no position uses; "-" in the second
  // word leaves the checked list empty.
  menu.defaultItem = defaultItem == "-" ? -1 : std::atoi(defaultItem.c_str());
  if (checked != "-") {
    std::istringstream list(checked);
    for (std::string item; std::getline(list, item, ',');) menu.checked.push_back(std::atoi(item.c_str()));
  }
  // Items come from the whole line, not from the word stream, because their texts may hold spaces.
  menu.items = Quoted(rest);
  return menu;
}

Observation BrowserObservation(std::string_view commandLine, double atMs) {
  while (!commandLine.empty() &&
         (commandLine.back() == '\r' || commandLine.back() == '\n' || commandLine.back() == ' '))
    commandLine.remove_suffix(1);
  std::size_t end = 0;
  if (commandLine.starts_with('"')) {
    end = commandLine.find('"', 1);
    // Steps past the closing quote, so "a b.exe" page gives "browser page". Without a closing
    // quote the whole line counts as the program and the address is empty.
    end = end == std::string_view::npos ? commandLine.size() : end + 1;
  } else {
    // With no space, find gives npos; the minimum brings it down to the size, as substr throws for
    // a start beyond the end.
    end = std::min(commandLine.find(' '), commandLine.size());
  }
  std::string_view address = commandLine.substr(end);
  while (address.starts_with(' ')) address.remove_prefix(1);
  return Observation{Stream::kBrowser, "browser " + std::string(address), atMs};
}

Observation StrokeObservation(std::uint8_t vk, bool up, double atMs, std::uint32_t scanCode, bool extended) {
  std::string text = (up ? "up " : "down ") + VirtualKeyName(vk);
  const huxel::KeyScanCode own = huxel::ScanCodeOf(vk, 0);
  if (scanCode != own.code || extended != own.extended) {
    std::array<char, 32> carried{};
    // The mask keeps the code to four hex digits, so the longest text, " scan E0 " and four
    // digits, fits the buffer.
    std::snprintf(carried.data(), carried.size(), " scan %s%02X", extended ? "E0 " : "", scanCode & 0xFFFFU);
    text += carried.data();
  }
  return Observation{Stream::kKeys, std::move(text), atMs};
}

std::optional<std::string> DriverOutputText(DriverEntry entry, std::string_view device, std::string_view request) {
  switch (entry) {
    case DriverEntry::kOpen:
      return "driver open " + std::string(device);
    case DriverEntry::kClose:
      return "driver close";
    case DriverEntry::kRequest:
      break;
  }
  if (request == "GET_STATUS" || request == "READ_BATCH") return std::nullopt;
  return "driver " + std::string(request);
}

}  // namespace scenario
