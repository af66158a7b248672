/*
 * Compares what observers saw while a scenario was played with the outputs its actions expect.
 * MatchObservations splits both sides by stream and hands each pair to a StreamMatch, which walks
 * the two lists in step and adds notes, failures and the worst pin distance to one shared
 * MatchResult. Streams are judged separately, so order between two streams is not checked. Pins
 * are written in the scenario's virtual time while stamps are real time; the list of played
 * actions, which holds both times for each action, converts between them.
 */
#include "sim/player/timed_match.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>

namespace scenario {
namespace {

// Observer stamps and the player's own clock are the same counter; a stamp may still read a little
// before the action that caused it was noted down.
constexpr double kStampSlackMs = 2;
// "@+<ms>" is a pause: it may be this much shorter (the stamps are rounded), never more.
constexpr double kPauseSlackMs = 1;

// One observable output in a stream's expected list. The source pointer leads into the scenario's
// actions, so the scenario must outlive the match; a tap yields two of these with the same source.
struct Expectation {
  std::string text;
  std::size_t action = 0;
  const Output* source = nullptr;
  std::optional<std::uint32_t> atMs;
  std::optional<std::uint32_t> afterMs;
};

std::string Ms(double ms) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.0f", ms);
  return text.data();
}

// Tells which actions excuse a missing or extra tick close to them. A tick that lands near a wait,
// check or screenshot gets no such leniency.
bool Timed(ActionKind kind) {
  return kind != ActionKind::kWait && kind != ActionKind::kCheck && kind != ActionKind::kScreenshot;
}

class StreamMatch {
 public:
  StreamMatch(const Scenario& scenario, const std::vector<PlayedAction>& played, const MatchSettings& settings,
              MatchResult& result)
      : m_scenario(scenario), m_played(played), m_tolerance(settings.toleranceMs), m_result(result) {}

  // Each round consumes an expectation, an observation or both, or else fails and returns, so the
  // loop ends and a stream reports at most one failure. The tests run from strict to lenient: a
  // fit, then a tick that may be missing, then a tick too many.
  void Run(Stream stream, const std::vector<Expectation>& expected, const std::vector<Observation>& seen) {
    std::size_t i = 0;
    std::size_t j = 0;
    // The texts of the last two outputs matched: a tap's down and up.
    std::array<const std::string*, 2> lastMatched{};
    std::map<std::size_t, double> lastInAction;  // action -> time of its last matched output
    std::map<std::string, double> lateness;      // text -> how late its last pinned match came (virtual ms)
    while (i < expected.size() || j < seen.size()) {
      const Expectation* e = i < expected.size() ? &expected[i] : nullptr;
      const Observation* o = j < seen.size() ? &seen[j] : nullptr;
      // A timer's tick is pinned from the tick before it: on a loaded machine each tick comes a little
      // late, and the lateness adds up over a long hold.
      const double drift =
          e != nullptr && IsRepeat(e->text, lastMatched) && lateness.contains(e->text) ? lateness.at(e->text) : 0;
      if (e != nullptr && o != nullptr && Fits(*e, *o, lastInAction, drift)) {
        // Must run before lastInAction is updated, or the pause would be measured from this output
        // to itself and come out as zero.
        NotePin(*e, *o, lastInAction, drift);
        lastInAction[e->action] = o->atMs;
        lastMatched = {&e->text, lastMatched[0]};
        // Lateness is the whole offset from the written pin, not the growth since the last tick. A
        // tick pinned at 500 and seen at 530 stores 30, so the next, pinned at 533, is looked for
        // around 563 and the tolerance covers only the change between ticks.
        if (e->atMs) lateness[e->text] = VirtualAt(o->atMs) - *e->atMs;
        ++i;
        ++j;
        continue;
      }
      if (e != nullptr && MayBeMissing(*e, expected, drift)) {
        Note(e->action, "\"" + e->text + Pin(*e) + "\" (line " + std::to_string(e->source->line) +
                            ") did not come: its pin is within " + Ms(m_tolerance) + " ms of an action");
        ++i;
        continue;
      }
      if (o != nullptr && IsRepeat(o->text, lastMatched) && NearAnAction(o->atMs)) {
        Note(ActionAt(o->atMs), "\"" + o->text + "\" came once more @" + Ms(VirtualAt(o->atMs)) + ", within " +
                                    Ms(m_tolerance) + " ms of an action");
        ++j;
        continue;
      }
      Fail(stream, e, o, expected, seen, drift);
      return;
    }
  }

 private:
  // The scenario's time of a moment: the time of the action performed last before it, plus the real
  // time since then.
  double VirtualAt(double realMs) const {
    // With an action played at virtual 1000 and real 5000, a stamp of real 5040 reads as virtual
    // 1040.
    const std::size_t j = ActionAt(realMs);
    return m_played[j].virtualMs + (realMs - m_played[j].realMs);
  }

  // A stamp earlier than every action falls to action 0, and of actions with equal times the later
  // wins. The result is a valid index only when something was played.
  std::size_t ActionAt(double realMs) const {
    std::size_t found = 0;
    for (std::size_t j = 0; j < m_played.size(); ++j) {
      if (m_played[j].realMs <= realMs) found = j;
    }
    return found;
  }

  // The window closes when the next action is played; the last action's stays open for good.
  double WindowEnd(std::size_t action) const {
    return action + 1 < m_played.size() ? m_played[action + 1].realMs : std::numeric_limits<double>::infinity();
  }

  bool Fits(const Expectation& e, const Observation& o, const std::map<std::size_t, double>& lastInAction,
            double drift) const {
    if (e.text != o.text) return false;
    const double actionMs = m_played[e.action].realMs;
    // A pinned output is judged by virtual time alone; the action window below is for outputs
    // without a pin.
    if (e.atMs) return std::abs(VirtualAt(o.atMs) - (*e.atMs + drift)) <= m_tolerance;
    if (o.atMs < actionMs - kStampSlackMs || o.atMs > WindowEnd(e.action) + m_tolerance) return false;
    if (e.afterMs) {
      const auto previous = lastInAction.find(e.action);
      const double gap = o.atMs - (previous != lastInAction.end() ? previous->second : actionMs);
      // The gap runs from the stream's previous match in this action, or from the action itself
      // for its first output. With "@+100" and a tolerance of 30, gaps from 99 to 130 ms fit.
      return gap >= *e.afterMs - kPauseSlackMs && gap <= *e.afterMs + m_tolerance;
    }
    return true;
  }

  // Keeps the largest distance from a pin or pause over all streams. An output with neither counts
  // as 0 and changes nothing.
  void NotePin(const Expectation& e, const Observation& o, const std::map<std::size_t, double>& lastInAction,
               double drift) {
    double distance = 0;
    if (e.atMs) distance = std::abs(VirtualAt(o.atMs) - (*e.atMs + drift));
    if (e.afterMs) {
      const auto previous = lastInAction.find(e.action);
      const double since = previous != lastInAction.end() ? previous->second : m_played[e.action].realMs;
      distance = std::abs(o.atMs - since - *e.afterMs);
    }
    m_result.worstPinMs = std::max(m_result.worstPinMs, distance);
  }

  // A repeat: the same output expected before it in this stream (a timer's tick).
  static bool Repeats(const Expectation& e, const std::vector<Expectation>& expected) {
    for (const auto& x : expected) {
      // Compares addresses, so the expectation passed in must be an element of this very list, not
      // a copy.
      if (&x == &e) return false;
      if (x.text == e.text) return true;
    }
    return false;
  }

  // Near an action, a timer's last tick may or may not come before the action takes effect. Only a
  // pinned repeat may be skipped; the first output of its text is always required. Entry k of the
  // played list belongs to action k of the scenario.
  bool MayBeMissing(const Expectation& e, const std::vector<Expectation>& expected, double drift) const {
    if (!e.atMs || !Repeats(e, expected)) return false;
    for (std::size_t k = 0; k < m_played.size(); ++k) {
      if (Timed(m_scenario.actions[k].kind) && std::abs(m_played[k].virtualMs - (*e.atMs + drift)) <= m_tolerance) {
        return true;
      }
    }
    return false;
  }

  // Two texts are remembered because a repeating tap alternates down and up: the next down equals
  // the match before last. The entries are null until something has matched.
  static bool IsRepeat(const std::string& text, const std::array<const std::string*, 2>& lastMatched) {
    return std::any_of(lastMatched.begin(), lastMatched.end(), [&](const std::string* t) { return t && *t == text; });
  }

  // Works in real time, since an extra observation has no pin to compare with.
  bool NearAnAction(double realMs) const {
    for (std::size_t k = 0; k < m_played.size(); ++k) {
      if (Timed(m_scenario.actions[k].kind) && std::abs(m_played[k].realMs - realMs) <= m_tolerance) return true;
    }
    return false;
  }

  static std::string Pin(const Expectation& e) {
    if (e.atMs) return " @" + std::to_string(*e.atMs);
    if (e.afterMs) return " @+" + std::to_string(*e.afterMs);
    return {};
  }

  std::string Seen(const Observation& o) const { return o.text + " @" + Ms(VirtualAt(o.atMs)); }

  std::string Where(std::size_t action) const {
    const Action& a = m_scenario.actions[action];
    return m_scenario.file + ":" + std::to_string(a.line) + ": \"" + a.text + "\"";
  }

  void Note(std::size_t action, const std::string& what) { m_result.notes.push_back(Where(action) + ": " + what); }

  void Fail(Stream stream, const Expectation* e, const Observation* o, const std::vector<Expectation>& expected,
            const std::vector<Observation>& seen, double drift) {
    // Run calls this only while one of the lists has entries left, so the observation exists
    // whenever the expectation is null.
    const std::size_t action = e != nullptr ? e->action : ActionAt(o->atMs);
    std::string text = Where(action) + ": " + std::string(StreamName(stream)) + ": ";
    if (e != nullptr && o != nullptr) {
      text += "expected " + e->text + Pin(*e) + " (line " + std::to_string(e->source->line) + "), got " + Seen(*o);
      if (e->atMs && drift != 0) {
        text += " (the tick before came " + Ms(std::abs(drift)) + (drift > 0 ? " ms late)" : " ms early)");
      }
    } else if (e != nullptr) {
      text += "expected " + e->text + Pin(*e) + " (line " + std::to_string(e->source->line) + "), got nothing more";
    } else {
      text += "got " + Seen(*o) + " beyond what is expected";
    }
    text += "\n  expected of this action:";
    bool any = false;
    for (const auto& x : expected) {
      if (x.action != action) continue;
      text += "\n    " + x.text + Pin(x);
      any = true;
    }
    if (!any) text += " nothing";
    text += "\n  seen after it:";
    any = false;
    for (const auto& x : seen) {
      // Same bounds as for an unpinned output in Fits. Neighbouring windows overlap by the slack
      // and the tolerance, so an observation near a border can be listed for either action.
      if (x.atMs < m_played[action].realMs - kStampSlackMs || x.atMs > WindowEnd(action) + m_tolerance) continue;
      text += "\n    " + Seen(x);
      any = true;
    }
    if (!any) text += " nothing";
    m_result.failures.push_back(text);
  }

  const Scenario& m_scenario;
  const std::vector<PlayedAction>& m_played;
  double m_tolerance;
  MatchResult& m_result;
};

}  // namespace

// Gives the outputs in written order without their times, a tap split into down and up just as
// MatchObservations does it.
std::vector<std::pair<Stream, std::string>> ExpectedObservations(const Action& action) {
  std::vector<std::pair<Stream, std::string>> out;
  for (const Output& output : action.expected) {
    if (output.kind == OutputKind::kTap) {
      out.emplace_back(Stream::kKeys, "down " + VirtualKeyName(output.vk));
      out.emplace_back(Stream::kKeys, "up " + VirtualKeyName(output.vk));
    } else {
      out.emplace_back(StreamOf(output.kind), output.canonical);
    }
  }
  return out;
}

MatchResult MatchObservations(const Scenario& scenario, const std::vector<PlayedAction>& played,
                              const std::vector<Observation>& observations, const MatchSettings& settings) {
  MatchResult result;
  // Without a played action there is no clock to convert stamps with, so the result stays empty.
  if (played.empty()) return result;
  constexpr std::array kStreams{Stream::kKeys,     Stream::kEvents,  Stream::kFirmware,
                                Stream::kTray,     Stream::kLibrary, Stream::kDriver,
                                Stream::kMessages, Stream::kBrowser, Stream::kProcess};
  for (const Stream stream : kStreams) {
    std::vector<Expectation> expected;
    // Actions that were not played add no expectations, so a run cut short is judged only on what
    // it reached.
    for (std::size_t a = 0; a < played.size() && a < scenario.actions.size(); ++a) {
      for (const Output& output : scenario.actions[a].expected) {
        if (StreamOf(output.kind) != stream) continue;
        if (output.kind == OutputKind::kTap) {
          // The up follows its down at once: a pause before the tap is the down's.
          expected.push_back({"down " + VirtualKeyName(output.vk), a, &output, output.atMs, output.afterMs});
          expected.push_back({"up " + VirtualKeyName(output.vk), a, &output, output.atMs, std::nullopt});
        } else {
          expected.push_back({output.canonical, a, &output, output.atMs, output.afterMs});
        }
      }
    }
    std::vector<Observation> seen;
    for (const auto& o : observations) {
      if (o.stream == stream) seen.push_back(o);
    }
    // Stable, so observations with equal stamps keep the order they were reported in, such as a
    // down and its up in the same millisecond.
    std::stable_sort(seen.begin(), seen.end(),
                     [](const Observation& a, const Observation& b) { return a.atMs < b.atMs; });
    StreamMatch(scenario, played, settings, result).Run(stream, expected, seen);
  }
  return result;
}

}  // namespace scenario
