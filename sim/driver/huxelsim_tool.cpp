// huxelsim.exe: drives the simulated keyboard filter driver from the shell, for scripts, tests and
// anyone debugging a session. Exit code 0 on success, 1 when the driver refuses or is not running,
// 2 on bad arguments.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/driver/device_request.h"
#include "sim/driver/sim_driver_client.h"

namespace {

using tessel::sim::DeviceKind;
using tessel::sim::SimDriver;

// Process exit codes. Actions return kOk or kFailed, while kUsage comes only from main, before the
// driver has been opened.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Printed to stderr when no command is given or Parse rejects the line. Parse compares command
// names with its own literals, so a new or renamed command has to be changed in both places.
const char kUsageText[] =
    "usage: huxelsim COMMAND [ARGS]\n"
    "  present elan|plain|both|none   which product devices can be opened\n"
    "  keyboard KEY...                one keyboard report: keys f1..f12 or hex usages, at most 6\n"
    "  keyboard B0 B1 ... B7          one raw 8-byte keyboard report, hex bytes\n"
    "  keyboard-release               a keyboard report with no key down\n"
    "  consumer USAGE                 one consumer report, usage in hex (0 = released)\n"
    "  status WORD                    queue a raw status word, hex\n"
    "  plug in|out                    queue a plug event\n"
    "  vanish elan|plain              unplug a device: no opens, open handles fail\n"
    "  return elan|plain              plug it in again\n"
    "  fail N                         fail the next N product requests\n"
    "  battery N                      battery byte of the feature answer\n"
    "  short-reads on|off             batch reads return only the bytes they fill\n"
    "  hold-cancel on|off             hold cancelled status requests until their handle closes; off\n"
    "                                 completes them\n"
    "  failing-reads on|off           every status says ready at once, every batch read fails\n"
    "  unknown-words on|off           every status is answered at once with an unknown word\n"
    "  log                            print the request log\n"
    "  clear                          clear the log, the queues and pending failures\n"
    "  counters                       print handle, request and queue counters\n"
    "  roundtrip [N]                  time N pending status requests completed by a queued word\n";

// Accepts text only if strtoul consumes all of it and the value is at most max, so "12x" and an
// empty string give nullopt. Base 16 also takes a 0x prefix; base 0 picks the base from the
// prefix, so "010" is 8 and "0x10" is 16.
std::optional<unsigned long> ParseNumber(const char* text, int base, unsigned long max) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, base);
  // strtoul accepts a minus sign and wraps the result: with the 32-bit unsigned long of Windows,
  // "-4294967295" would come back as 1 and pass the range check, hence the test of the first
  // character.
  if (*end != '\0' || value > max || text[0] == '-') return std::nullopt;
  return value;
}

// Matches the exact lower-case names of single devices. "both" and "none" make sense only for the
// present command, which compares them itself.
std::optional<DeviceKind> ParseKind(const std::string& text) {
  if (text == "elan") return DeviceKind::Elan;
  if (text == "plain") return DeviceKind::Plain;
  return std::nullopt;
}

// "f1".."f12" (any case) or a hexadecimal usage.
std::optional<std::uint8_t> ParseKey(std::string text) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char above 0x7F would become.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  // Only an f followed by nothing but decimal digits is a function key. "f" alone stays the hex
  // usage 0x0F and "fa" is 0xFA, but "f1" is the key F1; the usage 0xF1 has to be typed as "0xf1".
  if (text.size() >= 2 && text[0] == 'f' && text.find_first_not_of("0123456789", 1) == std::string::npos) {
    const auto number = ParseNumber(text.c_str() + 1, 10, 12);
    // "f0" and "f13" are refused here instead of falling through to the hex branch, where they
    // would quietly become the usages 0xF0 and 0x13 with an f in front.
    if (!number || *number == 0) return std::nullopt;
    // The HID usages of F1 to F12 are consecutive from 0x3A, so f1 gives 0x3A and f12 gives 0x3A +
    // 12 - 1 = 0x45.
    return static_cast<std::uint8_t>(0x3A + *number - 1);
  }
  const auto usage = ParseNumber(text.c_str(), 16, 0xFF);
  if (!usage) return std::nullopt;
  return static_cast<std::uint8_t>(*usage);
}

// Eight arguments are a raw report; fewer are the keys that are down.
std::optional<tessel::sim::KeyboardReport> ParseKeyboard(const std::vector<std::string>& args) {
  tessel::sim::KeyboardReport report{};
  // Only this raw form reaches the first two bytes of the report, and it reads every argument as
  // hex, so "f1" here is the byte 0xF1 and not a function key.
  if (args.size() == report.size()) {
    for (std::size_t i = 0; i < report.size(); ++i) {
      const auto byte = ParseNumber(args[i].c_str(), 16, 0xFF);
      if (!byte) return std::nullopt;
      report[i] = static_cast<std::uint8_t>(*byte);
    }
    return report;
  }
  // Seven arguments fit neither form: too few for a raw report, too many for the six key slots.
  if (args.empty() || args.size() > 6) return std::nullopt;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto key = ParseKey(args[i]);
    if (!key) return std::nullopt;
    // Keys fill the slots from byte 2 on, in the order typed; bytes 0 and 1 stay zero. "f1 4"
    // yields 00 00 3A 04 00 00 00 00.
    report[2 + i] = *key;
  }
  return report;
}

// Takes its own copy because sorting reorders the values, which the caller still needs. With an
// even count it returns the upper of the two middle values: for 200 samples, index 100. An empty
// list gives 0.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Times GET_STATUS requests that wait in the driver until the control device queues a word: from
// the queue call to the completion event. Needs a present device and no reader taking the words.
int RoundTrip(SimDriver& driver, unsigned count) {
  // The plain device is tried first since it is the one present at load; Elan serves when a
  // present command has left only that one.
  auto device = tessel::sim::OpenProductDevice(DeviceKind::Plain);
  if (!device) device = tessel::sim::OpenProductDevice(DeviceKind::Elan);
  if (!device) {
    std::fprintf(stderr, "huxelsim: no product device present\n");
    return kFailed;
  }
  using Clock = std::chrono::steady_clock;
  std::vector<double> waited, direct;
  for (unsigned i = 0; i < count; ++i) {
    auto request = tessel::sim::DeviceRequest::Issue(device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE);
    // The request has to be still pending here. If it has already ended, a word left in the queue
    // or a mode that answers at once completed it, and there would be no wait to time.
    if (request->Complete()) {
      std::fprintf(stderr, "huxelsim: status request did not wait (error %lu); is a word queued?\n", request->Error());
      return kFailed;
    }
    // The clock starts before the queue call, so the sample includes the control request that
    // delivers the word as well as the wake-up of the waiting one.
    const auto queued = Clock::now();
    // The order matters: waiting makes sense only once the word is queued, and the error is final
    // only once the wait has succeeded. The five-second limit keeps a lost word from hanging the
    // tool. The word's value is not looked at.
    if (!driver.QueueStatus(0x0001) || !request->Wait(std::chrono::seconds(5)) || request->Error() != ERROR_SUCCESS) {
      std::fprintf(stderr, "huxelsim: status request %u did not complete\n", i);
      return kFailed;
    }
    waited.push_back(std::chrono::duration<double, std::milli>(Clock::now() - queued).count());

    const auto sent = Clock::now();
    // Only the first eight bytes are given; the other ten of the 18 are zero. The same size is
    // used for the input and the output.
    const std::array<std::uint8_t, HXS_FEATURE_SIZE> feature{0xA1, 0x01, 0x05, 0x03, 0x00, 0x00, 0x0A, 0x00};
    if (tessel::sim::Call(device.get(), HXS_IOCTL_GET_FEATURE, feature, feature.size()).error != ERROR_SUCCESS) {
      std::fprintf(stderr, "huxelsim: feature request %u failed\n", i);
      return kFailed;
    }
    // Baseline for the comparison line: a complete request on the same device handle that needs no
    // second call to finish it.
    direct.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
  // min_element and max_element are dereferenced, so waited must not be empty. Parse refuses a
  // count of 0, and a failed round returns before reaching this point.
  std::printf("pending status completed by a queued word: median %.3f ms, min %.3f, max %.3f (%u rounds)\n",
              Median(waited), *std::min_element(waited.begin(), waited.end()),
              *std::max_element(waited.begin(), waited.end()), count);
  std::printf("immediate feature request for comparison:  median %.3f ms\n", Median(direct));
  return kOk;
}

int PrintCounters(const SimDriver& driver) {
  const auto counters = driver.GetCounters();
  if (!counters) return kFailed;
  for (DeviceKind kind : {DeviceKind::Elan, DeviceKind::Plain}) {
    // The enum value doubles as the index into the per-device arrays, which follow the driver's
    // numbering: Elan 0, plain 1.
    const auto i = static_cast<std::size_t>(kind);
    std::printf("%-5s present %s, open handles %u, opens %u, closes %u\n", tessel::sim::DeviceName(kind),
                (kind == DeviceKind::Elan ? counters->elanPresent : counters->plainPresent) ? "yes" : "no",
                counters->openHandles[i], counters->opens[i], counters->closes[i]);
  }
  std::printf("pending requests %u, queued status words %u, queued batches %u\n", counters->pendingRequests,
              counters->queuedStatus, counters->queuedBatches);
  std::printf("requests %u, failing next %u, battery %u\n", counters->requests, counters->failNext, counters->battery);
  std::printf("short reads %s, held cancels %u\n", counters->shortReads ? "on" : "off", counters->heldCancels);
  std::printf("failing reads %s, status requests %u\n", counters->failingReads ? "on" : "off",
              counters->statusRequests);
  std::printf("unknown words %s\n", counters->unknownWords ? "on" : "off");
  return kOk;
}

using Action = std::function<int(SimDriver&)>;

// Turns the client's success flag into an exit code, so that the actions in Parse can be
// one-liners.
int Done(bool done) { return done ? kOk : kFailed; }

// What the command line asks for, checked before the driver is reached; nullopt on bad arguments.
std::optional<Action> Parse(const std::string& command, const std::vector<std::string>& args) {
  // Left empty when there are no arguments, so the comparisons below need no check of their own.
  // The returned actions run after Parse has ended, which is why they capture by value.
  const std::string first = args.empty() ? std::string() : args[0];
  if (command == "present" && args.size() == 1) {
    const bool elan = first == "elan" || first == "both";
    const bool plain = first == "plain" || first == "both";
    // A word that matches nothing leaves the chain without returning and ends at the nullopt at
    // the bottom, as do bad values in the other branches. "none" leaves both flags false and so
    // hides both devices.
    if (elan || plain || first == "none") return [=](SimDriver& d) { return Done(d.SetPresent(elan, plain)); };
  } else if (command == "keyboard") {
    if (const auto report = ParseKeyboard(args))
      return [=](SimDriver& d) { return Done(d.QueueKeyboardReport(*report)); };
  } else if (command == "keyboard-release" && args.empty()) {
    // The empty braces make an all-zero report, which is how a keyboard says that no key is held.
    return [](SimDriver& d) { return Done(d.QueueKeyboardReport({})); };
  } else if (command == "consumer" && args.size() == 1) {
    if (const auto usage = ParseNumber(first.c_str(), 16, 0xFFFF))
      return [=](SimDriver& d) { return Done(d.QueueConsumerUsage(static_cast<std::uint16_t>(*usage))); };
  } else if (command == "status" && args.size() == 1) {
    if (const auto word = ParseNumber(first.c_str(), 16, 0xFFFF))
      return [=](SimDriver& d) { return Done(d.QueueStatus(static_cast<std::uint16_t>(*word))); };
  } else if (command == "plug" && args.size() == 1 && (first == "in" || first == "out")) {
    return [=](SimDriver& d) { return Done(d.QueuePlug(first == "in")); };
  } else if ((command == "vanish" || command == "return") && args.size() == 1) {
    const bool vanish = command == "vanish";
    if (const auto kind = ParseKind(first))
      return [=](SimDriver& d) { return Done(vanish ? d.Vanish(*kind) : d.Return(*kind)); };
  } else if (command == "fail" && args.size() == 1) {
    // Base 0 lets the count be typed in decimal or, with 0x, in hex; battery does the same, unlike
    // the commands whose values are always hex.
    if (const auto n = ParseNumber(first.c_str(), 0, 0xFFFFFFFF))
      return [=](SimDriver& d) { return Done(d.FailNext(static_cast<unsigned>(*n))); };
  } else if (command == "battery" && args.size() == 1) {
    if (const auto n = ParseNumber(first.c_str(), 0, 0xFF))
      return [=](SimDriver& d) { return Done(d.SetBattery(static_cast<std::uint8_t>(*n))); };
  } else if ((command == "short-reads" || command == "hold-cancel" || command == "failing-reads" ||
              command == "unknown-words") &&
             args.size() == 1 && (first == "on" || first == "off")) {
    const bool on = first == "on";
    if (command == "short-reads") return [=](SimDriver& d) { return Done(d.SetShortReads(on)); };
    if (command == "failing-reads") return [=](SimDriver& d) { return Done(d.SetFailingReads(on)); };
    if (command == "unknown-words") return [=](SimDriver& d) { return Done(d.SetUnknownWords(on)); };
    // Reached only for hold-cancel, since the three other names the condition admits have returned
    // above. A switch added to that condition needs its own line before this one.
    return [=](SimDriver& d) { return Done(d.HoldCancel(on)); };
  } else if (command == "log" && args.empty()) {
    return [](SimDriver& d) {
      for (const auto& entry : d.ReadLog()) std::printf("%s\n", tessel::sim::Describe(entry).c_str());
      return kOk;
    };
  } else if (command == "clear" && args.empty()) {
    return [](SimDriver& d) { return Done(d.ClearAll()); };
  } else if (command == "counters" && args.empty()) {
    return [](SimDriver& d) { return PrintCounters(d); };
  } else if (command == "roundtrip" && args.size() <= 1) {
    const auto n = args.empty() ? std::optional<unsigned long>(200) : ParseNumber(first.c_str(), 10, 100000);
    // Zero is refused because RoundTrip takes the minimum and maximum of its samples and needs at
    // least one.
    if (n && *n > 0) return [=](SimDriver& d) { return RoundTrip(d, static_cast<unsigned>(*n)); };
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  // With no arguments after the command, argv + 2 equals argv + argc and the vector is empty; the
  // check of argc above keeps the range valid.
  const auto action = Parse(argv[1], std::vector<std::string>(argv + 2, argv + argc));
  if (!action) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  // Opened only after the command line has been accepted, so bad arguments give exit code 2
  // whether or not the driver is running.
  auto driver = SimDriver::Open();
  if (!driver) {
    std::fprintf(stderr, "huxelsim: the simulated driver is not running (no \\\\.\\HuxelSimControl)\n");
    return kFailed;
  }
  const int code = (*action)(*driver);
  // Names the command for actions that only return a flag; roundtrip has by then printed a more
  // exact reason of its own.
  if (code == kFailed) std::fprintf(stderr, "huxelsim: %s failed\n", argv[1]);
  return code;
}
