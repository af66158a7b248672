/*
 * Plays a scenario through the action engine on virtual time, with fakes for its timers, key
 * output and host. Both recording ports append to one output list, stamped from the virtual clock,
 * so keys and events stay in the order they were sent. For an action the player clears that list,
 * notes the start time, performs the action and compares the list with the expected outputs.
 * Engine, timers and held keys carry over between actions, and time moves only in a wait. The
 * first error or difference ends the run.
 */
#include "sim/player/capture_player.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "capture/action_engine.h"
#include "sim/player/held_keys.h"

namespace scenario {
namespace {

// One keybd_event or one post, at a virtual time.
struct Observed {
  OutputKind kind;     // kDown, kUp or kEvent
  std::uint8_t value;  // vk, or the event code
  std::uint8_t state;  // event
  std::uint64_t at;
};

// What an "=>" line stands for, with taps split into their press and release.
struct Expected {
  OutputKind kind;
  std::uint8_t value;
  std::uint8_t state;
  // "@500" on a tap goes to both halves, so press and release must both come at 500.
  std::optional<std::uint32_t> at;
  std::optional<std::uint32_t> after;  // since the output before it in the same stream
  // Points into the action's own expected list, so an Expected must not outlive its action.
  const Output* source;
};

std::string Describe(OutputKind kind, std::uint8_t value, std::uint8_t state) {
  switch (kind) {
    case OutputKind::kDown:
      return "down " + VirtualKeyName(value);
    case OutputKind::kUp:
      return "up " + VirtualKeyName(value);
    case OutputKind::kTap:
      return "tap " + VirtualKeyName(value);
    case OutputKind::kEvent:
      return "event " + Hex2(value) + " " + std::to_string(state);
    default:
      return "?";
  }
}

std::string Describe(const Observed& o) { return Describe(o.kind, o.value, o.state) + " @" + std::to_string(o.at); }

std::string Describe(const Expected& e) {
  std::string text = Describe(e.kind, e.value, e.state);
  if (e.at) text += " @" + std::to_string(*e.at);
  if (e.after) text += " @+" + std::to_string(*e.after);
  // A tap is checked as two outputs, so a failure on its release reads "up ..."; the tap's own
  // text leads the reader back to the scenario line.
  if (e.source->kind == OutputKind::kTap) text += " (of \"" + e.source->text + "\")";
  return text + " (line " + std::to_string(e.source->line) + ")";
}

// `since`: the time of the output before `o` in the same stream within this action, or of the action.
bool Matches(const Expected& e, const Observed& o, std::uint64_t since) {
  if (e.kind != o.kind || e.value != o.value) return false;
  if (e.kind == OutputKind::kEvent && e.state != o.state) return false;
  // With the stream's previous output at 1000 and this one at 1500, "@+500" matches. The unsigned
  // difference cannot wrap: outputs are recorded in time order, so `since` is not later than
  // `o.at`.
  if (e.after && o.at - since != *e.after) return false;
  return !e.at || *e.at == o.at;
}

// Presses and releases share a stream, so a release is timed from the press before it, while an
// event between them does not count.
bool SameStream(const Observed& a, const Observed& b) {
  return (a.kind == OutputKind::kEvent) == (b.kind == OutputKind::kEvent);
}

// The actual outputs as a scenario author writes them: a press and release of one key at one time is a tap.
std::vector<std::string> AsWritten(const std::vector<Observed>& outputs) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Observed& o = outputs[i];
    // Joins direct neighbours only: an event in between or a later release leaves two lines. The
    // size test must come before outputs[i + 1] is read.
    if (o.kind == OutputKind::kDown && i + 1 < outputs.size() && outputs[i + 1].kind == OutputKind::kUp &&
        outputs[i + 1].value == o.value && outputs[i + 1].at == o.at) {
      lines.push_back(Describe(OutputKind::kTap, o.value, 0) + " @" + std::to_string(o.at));
      ++i;
    } else {
      lines.push_back(Describe(o));
    }
  }
  return lines;
}

// Timers of the capture window on virtual time: a timer set at t with period p fires at t+p, t+2p, ...
class VirtualTimers final : public huxel::TimerPort {
 public:
  std::uint64_t now = 0;

  std::uintptr_t SetTimer(unsigned id, unsigned periodMs) override {
    // The system raises shorter periods to USER_TIMER_MINIMUM (10 ms); it also keeps this loop finite.
    const unsigned period = std::max(periodMs, 10u);
    // Setting an id that is already running replaces its timer and restarts the period from `now`.
    m_timers[id] = Timer{period, now + period};
    return id;
  }
  void KillTimer(unsigned id) override { m_timers.erase(id); }

  // Fires every timer due up to `target` in time order (same time: lower id first), then sets the clock.
  template <typename Fire>
  void AdvanceTo(std::uint64_t target, Fire fire) {
    // Searches afresh after each firing, since the callback may have changed the timers and a
    // short period may come due again before `target`. A 10 ms timer set at 0 fires at 10 and 20
    // in AdvanceTo(25), stays due at 30, and the clock ends at 25.
    for (;;) {
      auto next = m_timers.end();
      for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        // The strict < keeps the first of two equal due times, and the map runs through ids in
        // rising order, so the lower id wins.
        if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due)) next = it;
      }
      if (next == m_timers.end()) break;
      // The clock moves before the callback, so its outputs carry the due time and a timer it sets
      // counts from there.
      now = next->second.due;
      // Rearmed before firing: the callback may erase this entry or set it anew, and touching it
      // afterwards would use a dead iterator or spoil the new due time.
      next->second.due += next->second.period;
      fire(next->first);  // may set or kill timers
    }
    now = target;
  }

 private:
  struct Timer {
    unsigned period;
    std::uint64_t due;
  };
  std::map<unsigned, Timer> m_timers;
};

class RecordingKeys final : public huxel::KeyOutputPort {
 public:
  RecordingKeys(const VirtualTimers& clock, std::vector<Observed>& outputs) : m_clock(clock), m_outputs(outputs) {}
  void KeybdEvent(std::uint8_t vk, bool keyUp) override {
    m_outputs.push_back({keyUp ? OutputKind::kUp : OutputKind::kDown, vk, 0, m_clock.now});
  }

 private:
  const VirtualTimers& m_clock;
  std::vector<Observed>& m_outputs;
};

class RecordingHost final : public huxel::HostNotifier {
 public:
  RecordingHost(const VirtualTimers& clock, std::vector<Observed>& outputs) : m_clock(clock), m_outputs(outputs) {}
  bool parent = true;
  bool HasParent() const override { return parent; }
  void Post(std::uint8_t code, std::uint8_t state) override {
    m_outputs.push_back({OutputKind::kEvent, code, state, m_clock.now});
  }

 private:
  const VirtualTimers& m_clock;
  std::vector<Observed>& m_outputs;
};

class Player {
 public:
  explicit Player(const Scenario& scenario) : m_scenario(scenario) {}

  PlayResult Run() {
    for (const Action& action : m_scenario.actions) {
      m_outputs.clear();
      m_actionStart = m_timers.now;
      if (const std::string error = Perform(action); !error.empty()) return Failure(action, error);
      if (std::string difference = Compare(action); !difference.empty()) return Failure(action, difference);
    }
    return PlayResult{true, {}};
  }

 private:
  PlayResult Failure(const Action& action, const std::string& what) const {
    return PlayResult{false,
                      m_scenario.file + ":" + std::to_string(action.line) + ": \"" + action.text + "\": " + what};
  }

  std::string Perform(const Action& action) {
    switch (action.kind) {
      case ActionKind::kMode:
        m_engine.SetMode(action.mode);
        return {};
      case ActionKind::kParent:
        m_host.parent = !action.parentNull;
        return {};
      case ActionKind::kPress:
      case ActionKind::kRelease:
        return PressOrRelease(action);
      case ActionKind::kRecord:
        Dispatch(action.reportKind, action.reportLength, action.bytes);
        return {};
      case ActionKind::kWait:
        // Timer callbacks run nowhere else, so the outputs of a repeat or a long press belong to
        // the wait in which they fall due, not to the press that started them.
        m_timers.AdvanceTo(m_timers.now + action.ms, [this](unsigned id) {
          if (id == huxel::kVolumeRepeatTimer) m_engine.VolumeRepeatProc();
          if (id == huxel::kLongPressTimer) m_engine.LongPressProc();
        });
        return {};
      default:
        // Reached only by kinds that IsCaptureAction turns away; the two lists must stay in step.
        return "not a capture action";
    }
  }

  std::string PressOrRelease(const Action& action) {
    Report report;
    if (std::string error = m_held.Apply(action, report); !error.empty()) return error;
    Dispatch(report.kind, static_cast<std::uint8_t>(report.bytes.size()), report.bytes);
    return {};
  }

  // As the driver delivers it: one record in a batch.
  void Dispatch(std::uint8_t kind, std::uint8_t length, const std::vector<std::uint8_t>& report) {
    // The length travels beside the bytes and need not equal their number, because "record-length"
    // states its own.
    const huxel::CaptureRecordBytes record = huxel::EncodeCaptureRecord(kind, length, report);
    const huxel::CaptureBatchBytes batch = huxel::EncodeCaptureBatch(1, std::span(&record, 1));
    for (std::uint32_t i = 0; i < huxel::BatchRecordCount(batch); ++i) {
      m_engine.DispatchKeyRecord(huxel::BatchRecord(batch, i));
    }
  }

  std::uint64_t PreviousInStream(std::size_t i) const {
    // j-- > 0 tests before it lowers the unsigned index, so the loop stops at 0 and the action's
    // first output falls through to the action's start.
    for (std::size_t j = i; j-- > 0;) {
      if (SameStream(m_outputs[j], m_outputs[i])) return m_outputs[j].at;
    }
    return m_actionStart;
  }

  std::string Compare(const Action& action) const {
    std::vector<Expected> expected;
    for (const Output& output : action.expected) {
      if (output.kind == OutputKind::kTap) {
        expected.push_back({OutputKind::kDown, output.vk, 0, output.atMs, output.afterMs, &output});
        // The release takes no "@+": it follows its own press in the stream, so "@+500" would ask
        // for a release 500 ms after the press.
        expected.push_back({OutputKind::kUp, output.vk, 0, output.atMs, std::nullopt, &output});
      } else {
        expected.push_back({output.kind, output.kind == OutputKind::kEvent ? output.code : output.vk, output.state,
                            output.atMs, output.afterMs, &output});
      }
    }
    // Walks both lists in step to the first pair that differs. Order across streams counts too: an
    // event ahead of a key is a difference when the lines put the key first.
    std::size_t i = 0;
    while (i < expected.size() && i < m_outputs.size() && Matches(expected[i], m_outputs[i], PreviousInStream(i))) ++i;
    if (i == expected.size() && i == m_outputs.size()) return {};

    std::string text;
    if (i < expected.size() && i < m_outputs.size()) {
      text = "expected " + Describe(expected[i]) + ", got " + Describe(m_outputs[i]);
    } else if (i < expected.size()) {
      text = "expected " + Describe(expected[i]) + ", got nothing more";
    } else {
      text = "got " + Describe(m_outputs[i]) + " beyond what is expected";
    }
    text += "\n  expected:";
    if (action.expected.empty()) text += " nothing";
    for (const Output& output : action.expected) {
      text += "\n    " + output.text;
      if (output.atMs) text += " @" + std::to_string(*output.atMs);
      if (output.afterMs) text += " @+" + std::to_string(*output.afterMs);
    }
    text += "\n  got:";
    if (m_outputs.empty()) text += " nothing";
    for (const std::string& line : AsWritten(m_outputs)) text += "\n    " + line;
    return text;
  }

  // Borrowed, so the scenario must outlive the player.
  const Scenario& m_scenario;
  // Members are built in the order they are declared: the ports take references to the outputs and
  // the timers, and the engine takes the ports, so these come first.
  std::vector<Observed> m_outputs;
  VirtualTimers m_timers;
  RecordingKeys m_keys{m_timers, m_outputs};
  RecordingHost m_host{m_timers, m_outputs};
  huxel::ActionEngine m_engine{m_keys, m_timers, m_host};
  HeldKeys m_held;
  std::uint64_t m_actionStart = 0;
};

bool IsCaptureAction(ActionKind kind) {
  switch (kind) {
    case ActionKind::kMode:
    case ActionKind::kParent:
    case ActionKind::kPress:
    case ActionKind::kRelease:
    case ActionKind::kRecord:
    case ActionKind::kWait:
      return true;
    default:
      return false;
  }
}

bool IsCaptureOutput(OutputKind kind) {
  return kind == OutputKind::kDown || kind == OutputKind::kUp || kind == OutputKind::kTap || kind == OutputKind::kEvent;
}

}  // namespace

std::optional<std::string> CaptureUnsupported(const Scenario& scenario) {
  for (const Action& action : scenario.actions) {
    if (!IsCaptureAction(action.kind)) return "line " + std::to_string(action.line) + ": \"" + action.text + "\"";
    for (const Output& output : action.expected) {
      if (!IsCaptureOutput(output.kind)) return "line " + std::to_string(output.line) + ": \"=> " + output.text + "\"";
    }
  }
  return std::nullopt;
}

PlayResult PlayCaptureScenario(const Scenario& scenario) {
  // Checked before anything runs, so a scenario with a foreign action or output is refused whole,
  // not played halfway.
  if (const auto unsupported = CaptureUnsupported(scenario)) {
    return PlayResult{false, scenario.file + ": not a capture scenario (" + *unsupported + ")"};
  }
  return Player(scenario).Run();
}

}  // namespace scenario
