// The administrator's side of the controller: an enforced mode at start, in the menu and at a refresh;
// firmware failures without boxes; the policy's support address; the facts for the event log; the
// registration for a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "tessel_fakes.h"
#include "tray/tessel_controller.h"
#include "version.h"

namespace tessel {
namespace {

using testing::RecordingPorts;
using testing::StartedDialog;
using Calls = std::vector<std::string>;
using Kind = PolicyValue::Kind;

PolicyValues Enforcing(std::uint32_t digit) {
  PolicyValues values;
  values.fnKeyMode = {Kind::Dword, digit, {}};
  return values;
}

// The calls of the firmware, the library, the file, the icon, the menu and the balloon: what a mode
// change is made of.
Calls ModeCalls(const Calls& calls) {
  Calls picked;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(picked), [](const std::string& call) {
    for (const char* prefix : {"Acpi 5: 22", "Huxel.Mode", "ModeFile.Write", "ModeFile.Read", "Tray.Icon", "Tray.Lock",
                               "Tray.Unlock", "Balloon"}) {
      if (call.rfind(prefix, 0) == 0) return true;
    }
    return false;
  });
  return picked;
}

const std::string kStarted = std::to_string(kEventStarted.number) + ": " TESSEL_FILE_VERSION_TEXT " | ";

// Policy x saved file at start: the mode the firmware and the library get, where it came from, the
// menu's lock; an enforced mode neither reads nor writes the file, so the users' choice stays there.
TEST(EnforcedMode, AtStartWinsOverTheSavedModeAndLeavesTheFileAlone) {
  struct Case {
    const char* name;
    PolicyValues policy;
    std::optional<std::string> file;
    Calls calls;
    std::string startFact;
  };
  const std::vector<Case> cases{
      {"no policy, file standard",
       {},
       "mode=0",
       {"ModeFile.Read", "ModeFile.Write mode=0", "Tray.Icon standard", "Acpi 5: 22 0E 66", "Huxel.Mode 1"},
       kStarted + "Standard F1-F12 mode | file"},
      {"no policy, no file",
       {},
       std::nullopt,
       {"ModeFile.Read", "ModeFile.Write mode=1", "ModeFile.Write mode=1", "Tray.Icon special", "Acpi 5: 22 0E 77",
        "Huxel.Mode 0"},
       kStarted + "Special function mode | file"},
      {"standard enforced, file special",
       Enforcing(0),
       "mode=1",
       {"Tray.Lock 1", "Tray.Icon standard", "Acpi 5: 22 0E 66", "Huxel.Mode 1"},
       kStarted + "Standard F1-F12 mode | policy"},
      {"special enforced, file standard",
       Enforcing(1),
       "mode=0",
       {"Tray.Lock 0", "Tray.Icon special", "Acpi 5: 22 0E 77", "Huxel.Mode 0"},
       kStarted + "Special function mode | policy"},
      {"invalid policy, file standard",
       Enforcing(3),
       "mode=0",
       {"ModeFile.Read", "ModeFile.Write mode=0", "Tray.Icon standard", "Acpi 5: 22 0E 66", "Huxel.Mode 1"},
       kStarted + "Standard F1-F12 mode | file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPorts ports;
    ports.policy = c.policy;
    ports.modeFileLine = c.file;
    TesselController dlg(ports.Ports());
    dlg.OnInitDialog();
    EXPECT_EQ(ModeCalls(ports.calls), c.calls);
    ASSERT_FALSE(ports.facts.empty());
    EXPECT_EQ(ports.facts.back(), c.startFact);
  }
}

// Without firmware the library is told standard mode, from no source; nothing is locked: menu 132 has
// the standard item alone.
TEST(EnforcedMode, WithoutFirmwareTheStartSaysStandardFromNoSource) {
  RecordingPorts ports;
  ports.connectResult = -1;
  ports.policy = Enforcing(1);
  TesselController dlg(ports.Ports());
  dlg.OnInitDialog();
  EXPECT_EQ(ModeCalls(ports.calls), (Calls{"Tray.Icon standard", "Huxel.Mode 1"}));
  EXPECT_EQ(ports.facts.back(), kStarted + "Standard F1-F12 mode | none");
}

TEST(EnforcedMode, MenuChoicesChangeNothing) {
  StartedDialog s(true, Enforcing(0));
  for (const unsigned command : {ID_MODE_SPECIAL, ID_MODE_STANDARD}) {
    EXPECT_TRUE(s.dlg.OnCommand(command));
  }
  EXPECT_TRUE(s.ports.calls.empty()) << s.ports.calls.front();
  EXPECT_EQ(s.ports.modeFileContent, "") << "the file was written";
}

// A refresh applies what changed at once, without a balloon; an unchanged refresh does nothing; a
// removed policy gives the users' choice back from the file.
TEST(EnforcedMode, RefreshAppliesAChangedPolicyAtOnce) {
  StartedDialog s;  // the file says special
  struct Step {
    const char* name;
    PolicyValues policy;
    Calls calls;
    Calls facts;
  };
  const std::vector<Step> steps{
      {"standard enforced",
       Enforcing(0),
       {"Tray.Lock 1", "Tray.Icon standard", "Acpi 5: 22 0E 66", "Huxel.Mode 1"},
       {"200: FnKeyMode | Standard F1-F12 mode"}},
      {"the same again", Enforcing(0), {}, {}},
      {"special enforced",
       Enforcing(1),
       {"Tray.Lock 0", "Tray.Icon special", "Acpi 5: 22 0E 77", "Huxel.Mode 0"},
       {"200: FnKeyMode | Special function mode"}},
      {"made invalid: the users' choice applies",
       Enforcing(9),
       {"Tray.Unlock", "ModeFile.Read", "ModeFile.Write mode=1", "Tray.Icon special", "Acpi 5: 22 0E 77",
        "Huxel.Mode 0"},
       {"201: FnKeyMode | 9 is not 0 or 1"}},
      {"standard enforced again",
       Enforcing(0),
       {"Tray.Lock 1", "Tray.Icon standard", "Acpi 5: 22 0E 66", "Huxel.Mode 1"},
       {"200: FnKeyMode | Standard F1-F12 mode"}},
      {"removed: the users' choice applies",
       {},
       {"Tray.Unlock", "ModeFile.Read", "ModeFile.Write mode=1", "Tray.Icon special", "Acpi 5: 22 0E 77",
        "Huxel.Mode 0"},
       {"200: FnKeyMode | no longer set"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    s.ports.calls.clear();
    s.ports.facts.clear();
    s.ports.policy = step.policy;
    s.dlg.OnSettingChange(L"Policy");
    EXPECT_EQ(ModeCalls(s.ports.calls), step.calls);
    EXPECT_EQ(s.ports.facts, step.facts);
  }
  // Other setting changes do not read the policy.
  s.ports.calls.clear();
  s.ports.policy = Enforcing(0);
  s.dlg.OnSettingChange(L"intl");
  s.dlg.OnSettingChange(L"");
  EXPECT_TRUE(s.ports.calls.empty());
  // After the end nothing applies.
  s.dlg.OnEnd();
  s.ports.calls.clear();
  s.dlg.OnSettingChange(L"Policy");
  EXPECT_TRUE(s.ports.calls.empty());
}

// A failure's message box runs a nested message loop. What arrives in it (a policy refresh, a menu
// choice) waits until the mode application under way is done, then runs: the outer application cannot
// write its mode over the one decided later, and the enforced mode stays in force.
TEST(EnforcedMode, WhatArrivesInsideAFailuresBoxRunsAfterTheModeApplicationUnderWay) {
  struct Case {
    const char* name;
    std::function<void(TesselController&)> outer;  // a mode application
    std::deque<int> firmware;                      // its firmware's answers: the box comes at the -5
    std::function<void(RecordingPorts&, TesselController&)> inside;
    Calls calls;
    ModeChoice applied;
  };
  const std::vector<Case> cases{
      {"a refresh enforcing special inside the box of the user's choice of standard",
       [](TesselController& dlg) { dlg.OnCommand(ID_MODE_STANDARD); },
       {-5},  // the mode's selection, before the mode is written
       [](RecordingPorts& ports, TesselController& dlg) {
         ports.policy = Enforcing(1);
         dlg.OnSettingChange(L"Policy");
       },
       {"ModeFile.Write mode=0", "Tray.Icon standard", "Acpi 5: 22 0E 66", "Huxel.Mode 1", "Balloon standard",
        "Tray.Lock 0", "Tray.Icon special", "Acpi 5: 22 0E 77", "Huxel.Mode 0"},
       {FunctionMode::Special, ModeSource::Policy}},
      {"a refresh enforcing standard inside the box of a resume",
       [](TesselController& dlg) { dlg.ApplySavedMode(); },
       {1, -5},  // the saved mode read and shown, its selection refused
       [](RecordingPorts& ports, TesselController& dlg) {
         ports.policy = Enforcing(0);
         dlg.OnSettingChange(L"Policy");
       },
       {"ModeFile.Read", "ModeFile.Write mode=1", "Tray.Icon special", "Acpi 5: 22 0E 77", "Huxel.Mode 0",
        "Tray.Lock 1", "Tray.Icon standard", "Acpi 5: 22 0E 66", "Huxel.Mode 1"},
       {FunctionMode::Standard, ModeSource::Policy}},
      {"the user's choice of standard inside the box of a resume",
       [](TesselController& dlg) { dlg.ApplySavedMode(); },
       {1, -5},
       [](RecordingPorts&, TesselController& dlg) { dlg.OnCommand(ID_MODE_STANDARD); },
       {"ModeFile.Read", "ModeFile.Write mode=1", "Tray.Icon special", "Acpi 5: 22 0E 77", "Huxel.Mode 0",
        "ModeFile.Write mode=0", "Tray.Icon standard", "Acpi 5: 22 0E 66", "Huxel.Mode 1", "Balloon standard"},
       {FunctionMode::Standard, ModeSource::File}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartedDialog s;  // the file says special
    s.ports.commandResults = c.firmware;
    bool delivered = false;
    s.ports.whileMessageShown = [&] {
      delivered = true;
      c.inside(s.ports, s.dlg);
    };
    c.outer(s.dlg);
    EXPECT_TRUE(delivered) << "no box was shown";
    EXPECT_EQ(ModeCalls(s.ports.calls), c.calls);
    EXPECT_EQ(s.dlg.AppliedMode(), c.applied);
  }
}

// With the boxes switched off by policy, a failure reaches the event log and the debugger output only;
// the facts carry the firmware command and its result.
TEST(FirmwareFailures, GoToTheEventLogAlwaysAndToBoxesUnlessThePolicySaysNo) {
  for (const bool boxes : {true, false}) {
    SCOPED_TRACE(boxes ? "boxes" : "no boxes");
    RecordingPorts ports;
    if (!boxes) ports.policy.showFirmwareErrors = {Kind::Dword, 0, {}};
    ports.smbiosResult = -1;
    ports.commandResults = {1, static_cast<int>(0x80041008), 1, -5};
    ports.modeFileLine = "mode=1";
    TesselController dlg(ports.Ports());
    dlg.OnInitDialog();
    const Calls messages = {"Message \"Read MSSmBios fail ffffffff\"", "Message \"Write fail! 80041008\"",
                            "Message \"Write fail! fffffffb\""};
    Calls shown;
    std::copy_if(ports.calls.begin(), ports.calls.end(), std::back_inserter(shown),
                 [](const std::string& call) { return call.rfind("Message", 0) == 0; });
    EXPECT_EQ(shown, boxes ? messages : Calls{});
    Calls failures;
    std::copy_if(ports.facts.begin(), ports.facts.end(), std::back_inserter(failures),
                 [](const std::string& fact) { return fact.rfind("10", 0) == 0; });
    EXPECT_EQ(failures, (Calls{"102: ffffffff", "101: 2 | 80041008", "101: 4 | fffffffb"}));
    EXPECT_EQ(std::count(ports.diagnostics.begin(), ports.diagnostics.end(), "Write fail! 80041008"), 1);
  }
}

TEST(SupportPage, PolicyAddressReplacesTheConfiguredOneWithTheSamePlaceholders) {
  RecordingPorts ports;
  ports.policy.supportUrl = {Kind::String, 0, L"https://policy.example/V_SKU?s=V_SER"};
  ports.profile[L"F1_URL/url"] = L"https://file.example/";
  ports.modeFileLine = "mode=1";
  TesselController dlg(ports.Ports());
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.SupportUrl(), L"https://policy.example/SKU-42?s=SER-7");
  EXPECT_EQ(std::count_if(ports.calls.begin(), ports.calls.end(),
                          [](const std::string& call) { return call.rfind("ReadProfile", 0) == 0; }),
            0);

  // Removed by a refresh: the configured address again.
  ports.policy = {};
  dlg.OnSettingChange(L"Policy");
  EXPECT_EQ(dlg.SupportUrl(), L"https://file.example/");
}

// Each value set is reported once at start, applied or ignored with why, as a line and as a fact.
TEST(PolicyReport, EachValueSetIsReportedAtStart) {
  RecordingPorts ports;
  ports.policy = {{Kind::String, 0, L"1"}, {Kind::Dword, 0, {}}, {Kind::String, 0, std::wstring(300, L'a')}};
  ports.modeFileLine = "mode=1";
  TesselController dlg(ports.Ports());
  dlg.OnInitDialog();
  const Calls expected{"201: FnKeyMode | not a REG_DWORD value",
                       "200: ShowFirmwareErrors | firmware failures only in the event log",
                       "201: SupportUrl | the address is longer than 259 characters"};
  EXPECT_EQ(Calls(ports.facts.begin(), ports.facts.begin() + 3), expected);
  EXPECT_EQ(Calls(ports.diagnostics.begin(), ports.diagnostics.begin() + 3),
            (Calls{"Policy FnKeyMode is ignored: not a REG_DWORD value",
                   "Policy ShowFirmwareErrors applies: firmware failures only in the event log",
                   "Policy SupportUrl is ignored: the address is longer than 259 characters"}));
  EXPECT_EQ(dlg.SupportUrl(), L"DEFAULT") << "an ignored address leaves the configured one";
}

// A key that is there but cannot be read (access denied) is not "not configured": every setting in
// force stays as it was, and event 201 says why, once for each failure in a row.
TEST(PolicyReport, AKeyThatCannotBeReadLeavesEverySettingAsItWas) {
  const std::string unreadable =
      "201: HKLM\\SOFTWARE\\Policies\\TAVRO\\Tessel | the key cannot be read (error 5, access denied); the "
      "settings in force stay as they were";
  PolicyValues denied;
  denied.keyError = 5;
  PolicyValues enforced = Enforcing(0);
  enforced.supportUrl = {Kind::String, 0, L"https://policy.example/"};
  StartedDialog s(true, enforced);  // the file says special
  struct Step {
    const char* name;
    PolicyValues policy;
    Calls calls;
    Calls facts;
  };
  const std::vector<Step> steps{
      {"denied", denied, {}, {unreadable}},
      {"still denied", denied, {}, {}},
      {"readable again, unchanged", enforced, {}, {}},
      {"denied again", denied, {}, {unreadable}},
      {"readable, the policy removed",
       {},
       {"Tray.Unlock", "ModeFile.Read", "ModeFile.Write mode=1", "Tray.Icon special", "Acpi 5: 22 0E 77",
        "Huxel.Mode 0"},
       {"200: FnKeyMode | no longer set", "200: SupportUrl | no longer set"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const bool enforcing = step.policy.fnKeyMode.kind != Kind::Missing || step.policy.keyError.has_value();
    s.ports.calls.clear();
    s.ports.facts.clear();
    s.ports.policy = step.policy;
    s.dlg.OnSettingChange(L"Policy");
    EXPECT_EQ(ModeCalls(s.ports.calls), step.calls);
    EXPECT_EQ(s.ports.facts, step.facts);
    EXPECT_EQ(s.dlg.ActivePolicy().enforcedMode.has_value(), enforcing);
    EXPECT_EQ(s.dlg.SupportUrl(), enforcing ? L"https://policy.example/" : L"DEFAULT");
  }

  // At the start: nothing of the key applies, and the start says so before its own event.
  RecordingPorts ports;
  ports.policy = denied;
  ports.modeFileLine = "mode=0";
  TesselController dlg(ports.Ports());
  dlg.OnInitDialog();
  EXPECT_EQ(ports.facts, (Calls{unreadable, kStarted + "Standard F1-F12 mode | file"}));
  EXPECT_EQ(dlg.ActivePolicy(), Policy{});
}

TEST(ProgramLife, RegistersForRestartAtStartAndReportsTheCleanEndOnce) {
  StartedDialog s;
  EXPECT_TRUE(s.ports.facts.empty());
  s.dlg.OnEnd();
  s.dlg.OnEnd();
  EXPECT_EQ(s.ports.facts, (Calls{"2: " TESSEL_FILE_VERSION_TEXT}));
  EXPECT_EQ(s.ports.diagnostics, (Calls{"Tessel " TESSEL_FILE_VERSION_TEXT " ended cleanly"}));

  RecordingPorts ports;
  TesselController dlg(ports.Ports());
  dlg.OnInitDialog();
  EXPECT_EQ(std::count(ports.calls.begin(), ports.calls.end(), "RegisterForRestart"), 1);
}

}  // namespace
}  // namespace tessel
