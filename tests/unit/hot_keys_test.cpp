/*
 * Feeds hot-key events, timer ticks and console session changes to the controller and checks what
 * it asks of the outside world. RecordingPorts keeps those calls as strings in the order they
 * happen, so comparing whole lists catches an extra, missing or swapped step. Codes 0x3B to 0x3F
 * lead to firmware writes, while 0x3A opens the support page. A test that builds its own
 * controller runs OnInitDialog first and then empties the call list, or start-up steps would mix
 * with those of the key.
 */
#include <gtest/gtest.h>

#include "tessel_fakes.h"
#include "tray/tessel_controller.h"

namespace tessel {
namespace {

using testing::RecordingPorts;
using Calls = std::vector<std::string>;

using Started = testing::StartedDialog;

TEST(HotKeys, PressActsOnceReleaseActsNotForKeys2To4) {
  const std::vector<std::pair<std::uintptr_t, std::string>> cases = {
      {0x3B, "Acpi 5: 03 A2 0B"}, {0x3C, "Acpi 5: 03 A2 0C"}, {0x3D, "Acpi 5: 03 A2 0D"}};
  for (const auto& [code, write] : cases) {
    Started s;
    EXPECT_EQ(s.dlg.OnKeyEvent(code, 1), 1);
    EXPECT_EQ(s.dlg.OnKeyEvent(code, 0), 1);
    EXPECT_EQ(s.ports.calls, Calls{write}) << std::hex << code;
  }
}

TEST(HotKeys, Keys5And6RepeatOnTheirTimersUntilRelease) {
  Started s;
  s.dlg.OnKeyEvent(0x3E, 1);
  s.dlg.OnTimer(kHotKey5Timer);
  s.dlg.OnTimer(kHotKey5Timer);
  s.dlg.OnKeyEvent(0x3E, 0);
  s.dlg.OnKeyEvent(0x3F, 1);
  s.dlg.OnTimer(kHotKey6Timer);
  s.dlg.OnKeyEvent(0x3F, 0);
  // Three writes for key 5 come from one press and two ticks: the press writes at once and then
  // sets the timer, the ticks write without setting it again, and the release kills it without a
  // write.
  const Calls expected = {
      "Acpi 5: 03 A2 0E", "SetTimer 5 150", "Acpi 5: 03 A2 0E", "Acpi 5: 03 A2 0E", "KillTimer 5",
      "Acpi 5: 03 A2 0F", "SetTimer 6 150", "Acpi 5: 03 A2 0F", "KillTimer 6",
  };
  EXPECT_EQ(s.ports.calls, expected);
}

TEST(HotKeys, SecondPressWithoutReleaseActsAgainAndRestartsTheTimer) {
  Started s;
  s.dlg.OnKeyEvent(0x3E, 1);
  s.dlg.OnKeyEvent(0x3E, 1);
  EXPECT_EQ(s.ports.calls, (Calls{"Acpi 5: 03 A2 0E", "SetTimer 5 150", "Acpi 5: 03 A2 0E", "SetTimer 5 150"}));
}

// A refused hot-key write shows no box (a held key repeats every 150 ms) but reaches the event log
// and the debugger output once per press: the repeats of the same hold are not reported again, the
// next press is.
TEST(HotKeys, ARefusedWriteIsReportedOncePerPress) {
  Started s;
  s.ports.facts.clear();
  s.ports.diagnostics.clear();
  // Six results for six writes, so that all are refused: press and two ticks of key 5, one press
  // of key 2, then press and one tick of key 5.
  s.ports.commandResults.assign(6, static_cast<int>(0x80041003));
  s.dlg.OnKeyEvent(0x3E, 1);
  s.dlg.OnTimer(kHotKey5Timer);
  s.dlg.OnTimer(kHotKey5Timer);
  s.dlg.OnKeyEvent(0x3E, 0);
  s.dlg.OnKeyEvent(0x3B, 1);  // another key, the same outage
  s.dlg.OnKeyEvent(0x3E, 1);
  s.dlg.OnTimer(kHotKey5Timer);
  // Six refusals give three reports. The ticks of both holds stay silent, and the press of key 2
  // is reported although key 5 has already failed with the same error.
  EXPECT_EQ(s.ports.facts, (Calls{"103: 5 | 80041003", "103: 2 | 80041003", "103: 5 | 80041003"}));
  EXPECT_EQ(s.ports.diagnostics, (Calls{"Hot key 5: Write fail! 80041003", "Hot key 2: Write fail! 80041003",
                                        "Hot key 5: Write fail! 80041003"}));
  for (const auto& call : s.ports.calls) EXPECT_NE(call.rfind("Message", 0), 0U) << call;
}

TEST(HotKeys, OtherCodesStatesAndTimersChangeNothing) {
  Started s;
  for (std::uintptr_t code = 0x40; code <= 0x47; ++code) {
    s.dlg.OnKeyEvent(code, 1);
    s.dlg.OnKeyEvent(code, 0);
  }
  for (std::uintptr_t code = 0xF1; code <= 0xFC; ++code) s.dlg.OnKeyEvent(code, 1);
  // State 256 has a zero low byte, so a controller that looked at eight bits alone would take it
  // for a release and kill the timer of 0x3E.
  for (const std::intptr_t state : {2, -1, 256}) {
    s.dlg.OnKeyEvent(0x3B, state);
    s.dlg.OnKeyEvent(0x3E, state);
  }
  s.dlg.OnTimer(7);
  // front() on an empty list would be undefined, but the text after << is evaluated only when the
  // check fails, and then there is a first call.
  EXPECT_TRUE(s.ports.calls.empty()) << s.ports.calls.front();
}

TEST(HotKeys, WithoutFirmwareNothingIsWrittenButRepeatTimersStillRun) {
  Started s(false);
  // Without firmware even the support-page key does nothing. Of the three presses only 0x3E leaves
  // a trace, its SetTimer, and the release must still reach KillTimer or the timer would go on.
  s.dlg.OnKeyEvent(0x3A, 1);
  s.dlg.OnKeyEvent(0x3B, 1);
  s.dlg.OnKeyEvent(0x3E, 1);
  s.dlg.OnTimer(kHotKey5Timer);
  s.dlg.OnKeyEvent(0x3E, 0);
  EXPECT_EQ(s.ports.calls, (Calls{"SetTimer 5 150", "KillTimer 5"}));
}

TEST(SupportPage, DefaultOpensTheBuiltInAddressWithModelAndSerial) {
  Started s;
  s.dlg.OnKeyEvent(0x3A, 1);
  EXPECT_EQ(s.ports.calls, Calls{"Open http://support.tavro.com/keyhelp/?model=SKU-42&os=Win8&serial=SER-7"});
}

// Where iexplore.exe cannot be started (Internet Explorer removed), the address goes to its default
// handler; when that fails too, the debugger output says why, with both errors.
TEST(SupportPage, WithoutInternetExplorerTheDefaultHandlerOpensTheAddress) {
  const std::string address = "http://support.tavro.com/keyhelp/?model=SKU-42&os=Win8&serial=SER-7";
  struct Case {
    const char* name;
    std::uint32_t browserError;
    std::uint32_t handlerError;
    Calls calls;
    Calls lines;
    Calls facts;
  };
  // Errors are reported in hexadecimal without a prefix, so 0x483 appears as 483 in both the
  // debugger line and the event fact. A browser failure that the default handler makes good leaves
  // neither.
  const Case cases[] = {
      {"iexplore.exe starts", 0, 0, {"Open " + address}, {}, {}},
      {"iexplore.exe is not there", 2, 0, {"Open " + address, "OpenDefault " + address}, {}, {}},
      {"no handler either",
       2,
       0x483,
       {"Open " + address, "OpenDefault " + address},
       {"The support page could not be opened: iexplore.exe error 2, default handler error 483"},
       {"301: 2 | 483"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Started s;
    s.ports.diagnostics.clear();
    s.ports.facts.clear();
    s.ports.browserError = c.browserError;
    s.ports.defaultHandlerError = c.handlerError;
    s.dlg.OnKeyEvent(0x3A, 1);
    EXPECT_EQ(s.ports.calls, c.calls);
    EXPECT_EQ(s.ports.diagnostics, c.lines);
    EXPECT_EQ(s.ports.facts, c.facts);
  }
}

TEST(SupportPage, ConfiguredAddressOpensWithPlaceholdersReplaced) {
  // An address near what the configuration file holds (259 characters): 254, ending in the serial's placeholder.
  const std::wstring longPath(225, L'p');
  // The serial's placeholder fills the last five of the 254 characters, so losing even one at the
  // end would leave it unreplaced and fail the second case.
  const struct {
    std::wstring configured;
    std::string opened;
  } cases[] = {
      {L"https://help.example/V_SKU?s=V_SER", "https://help.example/SKU-42?s=SER-7"},
      {L"https://help.example/" + longPath + L"?s=V_SER", "https://help.example/" + std::string(225, 'p') + "?s=SER-7"},
  };
  for (const auto& c : cases) {
    RecordingPorts ports;
    ports.profile[L"F1_URL/url"] = c.configured;
    ports.modeFileLine = "mode=1";
    TesselController dlg(ports.Ports());
    dlg.OnInitDialog();
    ports.calls.clear();
    dlg.OnKeyEvent(0x3A, 1);
    EXPECT_EQ(ports.calls, Calls{"Open " + c.opened}) << c.configured.size() << " characters configured";
  }
}

// Firmware texts cannot add query fields or split the browser's command line; bytes above 0x7F
// (a UTF-8 model or serial) are encoded byte for byte.
TEST(SupportPage, FirmwareTextsAreEncodedIntoTheAddress) {
  // In the first model & becomes %26, = becomes %3D and the space %20, so the text stays one query
  // value. The lone byte FF is not valid UTF-8 and still comes out as %FF, so the encoder must not
  // decode or reject its input.
  const struct {
    MachineIdentity identity;
    std::string opened;
  } cases[] = {
      {{"A&b=c d", "\" -x#"}, "http://support.tavro.com/keyhelp/?model=A%26b%3Dc%20d&os=Win8&serial=%22%20-x%23"},
      {{"Z\xC3\xBCrich", "SN\xE2\x82\xAC\xFF"},
       "http://support.tavro.com/keyhelp/?model=Z%C3%BCrich&os=Win8&serial=SN%E2%82%AC%FF"},
  };
  for (const auto& c : cases) {
    RecordingPorts ports;
    ports.identity = c.identity;
    ports.modeFileLine = "mode=1";
    TesselController dlg(ports.Ports());
    dlg.OnInitDialog();
    ports.calls.clear();
    dlg.OnKeyEvent(0x3A, 1);
    EXPECT_EQ(ports.calls, Calls{"Open " + c.opened});
  }
}

// A long model and serial still give the whole address: a cut one would open a wrong page.
TEST(SupportPage, LongIdentityIsNotCut) {
  RecordingPorts ports;
  ports.identity = {std::string(100, 'M'), std::string(100, 'S')};
  ports.modeFileLine = "mode=1";
  TesselController dlg(ports.Ports());
  dlg.OnInitDialog();
  ports.calls.clear();
  dlg.OnKeyEvent(0x3A, 1);
  ASSERT_EQ(ports.calls.size(), 1U);
  // The serial is the last field, so finding all 100 of its characters shows that the end of the
  // address survived.
  EXPECT_NE(ports.calls[0].find("serial=" + std::string(100, 'S')), std::string::npos);
}

TEST(Session, DisconnectDetachesAndStopsRepeatsConnectReattachesAndAppliesMode) {
  Started s;
  s.dlg.OnSessionChange(kConsoleDisconnect);
  EXPECT_EQ(s.ports.calls, (Calls{"Huxel.Close", "KillTimer 5", "KillTimer 6"}));
  s.ports.calls.clear();
  s.dlg.OnSessionChange(kConsoleConnect);
  // ModeFile.Folder appears twice because the saved mode is read and then written back, each time
  // after a folder step. The library is initialised again before the mode sequence, which itself
  // calls Huxel.Mode.
  const Calls expected = {"Huxel.Init", "Huxel.SetParentHWND",
                          // ApplySavedMode without a balloon
                          "Acpi 5: 03 A0 FA", "ModeFile.Folder", "ModeFile.Read", "ModeFile.Folder",
                          "ModeFile.Write mode=1", "Tray.Icon special", "Tray.Default 0", "Acpi 2: 01", "Sleep 10",
                          "Acpi 5: 22 0E 77", "Huxel.Mode 0", "Sleep 10", "Acpi 4: 22 0E", "Sleep 10"};
  EXPECT_EQ(s.ports.calls, expected);
  // Lock, unlock, logon, remote events: nothing.
  s.ports.calls.clear();
  for (const std::uintptr_t event : {3, 4, 5, 6, 7, 8}) s.dlg.OnSessionChange(event);
  EXPECT_TRUE(s.ports.calls.empty());
}

}  // namespace
}  // namespace tessel
