// The start as steps: an end that arrives inside any call of the start (or of a reconnect) stops it;
// a session without a notification area; the console session alone captures; a refused session
// registration is tried again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tessel_fakes.h"
#include "tray/start_sequence.h"
#include "tray/tessel_controller.h"

namespace tessel {
namespace {

using testing::RecordingPorts;
using Calls = std::vector<std::string>;

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// The calls that reach the library or the firmware.
Calls Capture(const Calls& calls) {
  Calls kept;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(kept),
               [](const std::string& c) { return StartsWith(c, "Huxel.") || StartsWith(c, "Acpi "); });
  return kept;
}

// Ticks of the start timer until the start is done (a shell that refused the icon takes it later).
void TickUntilRunning(TesselController& dlg) {
  for (int tick = 0; tick < 100 && !dlg.Ended() && dlg.Step() != StartStep::Running; ++tick) {
    dlg.OnTimer(kStartIconTimer);
  }
}

struct EndCase {
  const char* name;
  std::function<void(RecordingPorts&)> setUp;
  std::function<void(TesselController&)> before;  // not watched: brings the program to the act
  std::function<void(TesselController&)> act;     // the start, or the reconnect, whose calls are watched
};

// Whichever call of the start or of a reconnect the end arrives inside, nothing follows it but the
// undoing of that very call: an icon the shell added while the end ran is removed, and a library
// initialised or given its window while the end ran is closed again. Nothing is loaded, attached,
// written to the firmware, saved or shown after the end, and no timer runs on.
TEST(StartSteps, AnEndInsideAnyCallOfTheStartOrAReconnectStopsIt) {
  const auto start = [](TesselController& dlg) {
    dlg.OnInitDialog();
    TickUntilRunning(dlg);
  };
  const auto nothing = [](TesselController&) {};
  const EndCase cases[] = {
      {"start with firmware", [](RecordingPorts&) {}, nothing, start},
      {"start without firmware", [](RecordingPorts& p) { p.connectResult = -1; }, nothing, start},
      {"start with a refused SMBIOS read and refused writes (boxes)",
       [](RecordingPorts& p) {
         p.smbiosResult = -1;
         p.commandResults = {-1, -1, -1, -1};
       },
       nothing, start},
      {"start while the shell refuses the icon twice",
       [](RecordingPorts& p) {
         p.trayAddResults = {false, false, true};
       },
       nothing, start},
      {"start with a refused session registration", [](RecordingPorts& p) { p.sessionRegisterResults = {false}; },
       nothing, start},
      {"reconnect at the console", [](RecordingPorts&) {},
       [](TesselController& dlg) {
         dlg.OnInitDialog();
         dlg.OnSessionChange(kConsoleDisconnect);
       },
       [](TesselController& dlg) { dlg.OnSessionChange(kConsoleConnect); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPorts reference;
    reference.modeFileLine = "mode=0";
    c.setUp(reference);
    TesselController referenceDlg(reference.Ports());
    c.before(referenceDlg);
    const std::size_t first = reference.calls.size();
    c.act(referenceDlg);
    ASSERT_FALSE(referenceDlg.Ended());
    ASSERT_GT(reference.calls.size(), first);

    for (std::size_t at = first; at < reference.calls.size(); ++at) {
      const std::string inside = reference.calls[at];
      SCOPED_TRACE("the end inside call " + std::to_string(at) + ": " + inside);
      RecordingPorts ports;
      ports.modeFileLine = "mode=0";
      c.setUp(ports);
      TesselController dlg(ports.Ports());
      c.before(dlg);
      std::size_t endDone = 0;
      ports.duringCall = at;
      ports.whileInside = [&] {
        dlg.OnEnd();
        endDone = ports.calls.size();
      };
      c.act(dlg);
      ASSERT_NE(endDone, 0U) << "the end never came";
      ASSERT_EQ(Calls(ports.calls.begin(), ports.calls.begin() + static_cast<std::ptrdiff_t>(at) + 1),
                Calls(reference.calls.begin(), reference.calls.begin() + static_cast<std::ptrdiff_t>(at) + 1));
      Calls undo;
      if (StartsWith(inside, "Tray.Add")) {
        // The shell's answer to that add: only an icon it took is there to remove.
        const auto adds = std::count_if(ports.calls.begin(), ports.calls.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                        [](const std::string& call) { return StartsWith(call, "Tray.Add"); });
        if (ports.trayAddAnswers.at(static_cast<std::size_t>(adds) - 1)) undo = {"Tray.Remove"};
      }
      if (inside == "Huxel.Init" || inside == "Huxel.SetParentHWND") undo = {"Huxel.Close"};
      EXPECT_EQ(Calls(ports.calls.begin() + static_cast<std::ptrdiff_t>(endDone), ports.calls.end()), undo);

      // What is still queued for the program afterwards changes nothing either.
      ports.calls.clear();
      dlg.OnTimer(kStartIconTimer);
      dlg.OnTimer(kSessionRegisterTimer);
      dlg.OnSessionChange(kConsoleConnect);
      dlg.ApplySavedMode();
      EXPECT_EQ(ports.calls, Calls{});
    }
  }
}

// Without a notification area the start tries the icon once a second; after the bound it goes on: the
// keyboard gets its saved mode. The icon is still tried each second and, once the shell appears,
// added with the mode's picture; then the tries stop.
TEST(StartSteps, WithoutANotificationAreaTheModeIsAppliedAfterTheBoundAndTheIconComesLater) {
  RecordingPorts ports;
  ports.modeFileLine = "mode=0";
  ports.trayAddResults = std::deque<bool>(static_cast<std::size_t>(kIconTriesBeforeGoingOn) + 2, false);
  TesselController dlg(ports.Ports());
  dlg.OnInitDialog();
  for (int tick = 1; tick < kIconTriesBeforeGoingOn - 1; ++tick) dlg.OnTimer(kStartIconTimer);
  EXPECT_EQ(dlg.Step(), StartStep::AddIcon);
  EXPECT_EQ(Capture(ports.calls), Calls{}) << "captured before the bound";

  ports.calls.clear();
  dlg.OnTimer(kStartIconTimer);  // the last refusal before the bound
  EXPECT_EQ(dlg.Step(), StartStep::Running);
  EXPECT_EQ(Capture(ports.calls), (Calls{"Huxel.Load", "Huxel.Init", "Huxel.SetParentHWND", "Acpi 5: 03 A0 FA",
                                         "Acpi 2: 01", "Acpi 5: 22 0E 66", "Huxel.Mode 1", "Acpi 4: 22 0E"}));
  EXPECT_NE(std::find(ports.calls.begin(), ports.calls.end(), "Tray.Icon standard"), ports.calls.end());
  EXPECT_EQ(std::count(ports.calls.begin(), ports.calls.end(), "KillTimer 7"), 0) << "the icon is no longer tried";

  ports.calls.clear();
  dlg.OnTimer(kStartIconTimer);  // still no shell
  dlg.OnTimer(kStartIconTimer);  // still none
  dlg.OnTimer(kStartIconTimer);  // the shell appeared
  EXPECT_EQ(ports.calls,
            (Calls{"Tray.Add standard 131", "Tray.Add standard 131", "Tray.Add standard 131", "KillTimer 7"}));
  ports.calls.clear();
  dlg.OnTimer(kStartIconTimer);
  EXPECT_EQ(ports.calls, Calls{});

  // A choice from the menu that now exists acts as always.
  dlg.OnCommand(ID_MODE_SPECIAL);
  EXPECT_EQ(Capture(ports.calls), (Calls{"Acpi 2: 01", "Acpi 5: 22 0E 77", "Huxel.Mode 0"}));
}

// Only the console session's program holds the keyboard and writes the firmware: at the start, at a
// console connect and at a disconnect, with the system asked at each whether this session is the
// console's. A remote session's program shows its icon and the saved mode and touches neither.
TEST(StartSteps, OnlyTheConsoleSessionAttachesTheLibraryAndWritesTheFirmware) {
  const Calls attachAndApply = {"Huxel.Init",       "Huxel.SetParentHWND", "Acpi 5: 03 A0 FA", "Acpi 2: 01",
                                "Acpi 5: 22 0E 77", "Huxel.Mode 0",        "Acpi 4: 22 0E"};
  const Calls apply = {"Acpi 5: 03 A0 FA", "Acpi 2: 01", "Acpi 5: 22 0E 77", "Huxel.Mode 0", "Acpi 4: 22 0E"};
  struct Case {
    const char* name;
    bool consoleAtStart;
    std::optional<std::uintptr_t> event;  // none: the start itself
    bool consoleAtEvent;
    Calls expected;  // what reaches the library and the firmware at the start or the event
    bool attachedAfter;
  };
  const Case cases[] = {
      {"console, start", true, std::nullopt, true,
       [&] {
         Calls c{"Huxel.Load"};
         c.insert(c.end(), attachAndApply.begin(), attachAndApply.end());
         return c;
       }(),
       true},
      {"remote, start", false, std::nullopt, false, {}, false},
      {"console, connect (after a disconnect)", true, kConsoleConnect, true, attachAndApply, true},
      {"remote, connect: the console moved on before it was handled", true, kConsoleConnect, false, {}, false},
      {"console, disconnect", true, kConsoleDisconnect, true, {"Huxel.Close"}, false},
      {"remote, disconnect", true, kConsoleDisconnect, false, {"Huxel.Close"}, false},
      {"remote start, then the session comes to the console", false, kConsoleConnect, true,
       [&] {
         Calls c{"Huxel.Load"};
         c.insert(c.end(), attachAndApply.begin(), attachAndApply.end());
         return c;
       }(),
       true},
      {"remote start, then a disconnect", false, kConsoleDisconnect, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPorts ports;
    ports.modeFileLine = "mode=1";
    ports.console = c.consoleAtStart;
    TesselController dlg(ports.Ports());
    dlg.OnInitDialog();
    if (!c.event) {
      EXPECT_EQ(Capture(ports.calls), c.expected);
      // Icon and menu either way, with the saved mode shown.
      EXPECT_NE(std::find(ports.calls.begin(), ports.calls.end(), "Tray.Add main 131"), ports.calls.end());
      EXPECT_NE(std::find(ports.calls.begin(), ports.calls.end(), "Tray.Icon special"), ports.calls.end());
    } else {
      // A connect comes after a disconnect; the other events to a program as it started.
      if (*c.event == kConsoleConnect && c.consoleAtStart) dlg.OnSessionChange(kConsoleDisconnect);
      ports.calls.clear();
      ports.console = c.consoleAtEvent;
      dlg.OnSessionChange(*c.event);
      EXPECT_EQ(Capture(ports.calls), c.expected);
    }
    EXPECT_EQ(dlg.Attached(), c.attachedAfter);
    // Key events reach the firmware only while the library is attached (none come otherwise).
    ports.calls.clear();
    dlg.OnKeyEvent(0x3B, 1);
    EXPECT_EQ(Capture(ports.calls), c.attachedAfter ? Calls{"Acpi 5: 03 A2 0B"} : Calls{});
  }
}

// In a remote session a choice from the menu is the machine's choice, saved in the shared mode file
// and shown; the console session's program applies it at its next connect, resume or start. Neither
// the firmware nor the library hears of it here.
TEST(StartSteps, ARemoteSessionsMenuChoiceIsSavedAndShownButNotApplied) {
  RecordingPorts ports;
  ports.modeFileLine = "mode=1";
  ports.console = false;
  TesselController dlg(ports.Ports());
  dlg.OnInitDialog();
  ports.calls.clear();
  dlg.OnCommand(ID_MODE_STANDARD);
  EXPECT_EQ(ports.calls, (Calls{"ModeFile.Folder", "ModeFile.Write mode=0", "Tray.Icon standard", "Tray.Default 1",
                                "Balloon standard"}));
  ports.calls.clear();
  dlg.ApplySavedMode();  // a resume
  EXPECT_EQ(Capture(ports.calls), Calls{});
}

// A session registration refused early in the session: the library still attaches in the console
// session, the registration is tried each second, and once it takes the console is looked at again,
// since a disconnect may have passed unseen.
TEST(StartSteps, ARefusedSessionRegistrationIsRetriedAndThenTheConsoleLookedAtAgain) {
  for (const bool stillConsole : {true, false}) {
    SCOPED_TRACE(stillConsole ? "still the console's" : "the console moved on meanwhile");
    RecordingPorts ports;
    ports.modeFileLine = "mode=1";
    ports.sessionRegisterResults = {false, false, true};
    TesselController dlg(ports.Ports());
    dlg.OnInitDialog();
    const auto registerCall = std::find(ports.calls.begin(), ports.calls.end(), "RegisterSessionNotification");
    ASSERT_NE(registerCall, ports.calls.end());
    EXPECT_EQ(*(registerCall + 1), "SetTimer 8 1000");
    EXPECT_TRUE(dlg.Attached());

    ports.calls.clear();
    dlg.OnTimer(kSessionRegisterTimer);
    EXPECT_EQ(ports.calls, Calls{"RegisterSessionNotification"});
    ports.calls.clear();
    ports.console = stillConsole;
    dlg.OnTimer(kSessionRegisterTimer);
    EXPECT_EQ(ports.calls, stillConsole ? (Calls{"RegisterSessionNotification", "KillTimer 8"})
                                        : (Calls{"RegisterSessionNotification", "KillTimer 8", "Huxel.Close",
                                                 "KillTimer 5", "KillTimer 6"}));
    EXPECT_EQ(dlg.Attached(), stillConsole);
  }
}

// The decision itself, for the events the adapters report.
TEST(StartSteps, CaptureDecisionTable) {
  struct Row {
    SessionEvent event;
    bool console;
    bool attached;
    CaptureDecision decision;
  };
  const Row rows[] = {
      {SessionEvent::Start, true, false, {.attach = true}},
      {SessionEvent::Start, false, false, {}},
      {SessionEvent::ConsoleConnect, true, false, {.attach = true, .applyMode = true}},
      {SessionEvent::ConsoleConnect, true, true, {.applyMode = true}},
      {SessionEvent::ConsoleConnect, false, true, {.detach = true, .stopRepeats = true}},
      {SessionEvent::ConsoleConnect, false, false, {}},
      {SessionEvent::ConsoleDisconnect, true, true, {.detach = true, .stopRepeats = true}},
      {SessionEvent::ConsoleDisconnect, false, true, {.detach = true, .stopRepeats = true}},
      {SessionEvent::ConsoleDisconnect, false, false, {.stopRepeats = true}},
      {SessionEvent::Registered, true, true, {}},
      {SessionEvent::Registered, true, false, {.attach = true, .applyMode = true}},
      {SessionEvent::Registered, false, true, {.detach = true, .stopRepeats = true}},
      {SessionEvent::Registered, false, false, {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(DecideCapture(row.event, row.console, row.attached), row.decision)
        << static_cast<int>(row.event) << " console " << row.console << " attached " << row.attached;
  }
}

}  // namespace
}  // namespace tessel
