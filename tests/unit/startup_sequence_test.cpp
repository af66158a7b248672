#include <gtest/gtest.h>

#include "tessel_fakes.h"
#include "tray/tessel_controller.h"

namespace tessel {
namespace {

using testing::RecordingPorts;
using Calls = std::vector<std::string>;

const Calls kSequenceHead = {
    "SetWindowIcons", "Tray.SetOwner", "ModuleFileName", "Firmware.Connect", "Tray.Enable",
};

Calls Concat(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(StartupSequence, WithFirmwareAppliesSavedModeLast) {
  RecordingPorts ports;
  ports.modeFileLine = "mode=0";
  TesselController dlg(ports.Ports());

  EXPECT_EQ(dlg.OnInitDialog(), 1);

  const Calls expected = Concat(kSequenceHead, {
                                                   "Tray.Add main 131",
                                                   "RegisterSessionNotification",
                                                   "RegisterForRestart",
                                                   "Huxel.Load",
                                                   "Huxel.Init",
                                                   "Huxel.SetParentHWND",
                                                   "ReadSmbiosData",
                                                   "ParseSystemInfo",
                                                   "ReadProfile C:\\Program Files\\Tessel\\FnKeyConfig.ini F1_URL/url",
                                                   // ApplySavedMode with "mode=0": standard mode, no balloon.
                                                   "Acpi 5: 03 A0 FA",
                                                   "ModeFile.Folder",
                                                   "ModeFile.Read",
                                                   "ModeFile.Folder",
                                                   "ModeFile.Write mode=0",
                                                   "Tray.Icon standard",
                                                   "Tray.Default 1",
                                                   "Acpi 2: 01",
                                                   "Sleep 10",
                                                   "Acpi 5: 22 0E 66",
                                                   "Huxel.Mode 1",
                                                   "Sleep 10",
                                                   "Acpi 4: 22 0E",
                                                   "Sleep 10",
                                               });
  EXPECT_EQ(ports.calls, expected);
  EXPECT_TRUE(dlg.WmiReady());
  EXPECT_TRUE(dlg.ShowBalloon());
  EXPECT_EQ(dlg.ConfigFile(), L"C:\\Program Files\\Tessel\\FnKeyConfig.ini");
  EXPECT_EQ(dlg.SupportUrl(), L"DEFAULT");
  EXPECT_EQ(ports.modeFileContent, "mode=0");
}

// A failed connection, whatever its code, leaves the firmware out: menu 132, standard icon at once,
// library mode 1, and neither identity, configuration nor mode state file is touched.
TEST(StartupSequence, WithoutFirmwareSkipsIdentityAndModeFile) {
  for (const int connect : {-1, static_cast<int>(0x8004100E)}) {
    RecordingPorts ports;
    ports.connectResult = connect;
    TesselController dlg(ports.Ports());

    EXPECT_EQ(dlg.OnInitDialog(), 1);

    const Calls expected = Concat(kSequenceHead, {
                                                     "Tray.Add main 132",
                                                     "RegisterSessionNotification",
                                                     "RegisterForRestart",
                                                     "Huxel.Load",
                                                     "Huxel.Init",
                                                     "Huxel.SetParentHWND",
                                                     "Tray.Icon standard",
                                                     "Huxel.Mode 1",
                                                 });
    EXPECT_EQ(ports.calls, expected) << "connect " << connect;
    EXPECT_FALSE(dlg.WmiReady());
    EXPECT_TRUE(dlg.SupportUrl().empty());
  }
}

// While the shell refuses the icon the start returns to the message loop, and each tick of the start
// timer tries the icon again; once the shell takes it the start goes on in its order. Meanwhile
// nothing is attached or applied, and a resume, a policy refresh or a key event do nothing.
TEST(StartupSequence, TheIconIsTriedAtEachTickWithoutHoldingTheMessageLoop) {
  RecordingPorts ports;
  ports.connectResult = -1;
  ports.trayAddResults = {false, false, true};
  TesselController dlg(ports.Ports());

  EXPECT_EQ(dlg.OnInitDialog(), 1);
  EXPECT_EQ(ports.calls, Concat(kSequenceHead, {"Tray.Add main 132", "SetTimer 7 1000"}));
  EXPECT_EQ(dlg.Step(), StartStep::AddIcon);

  ports.calls.clear();
  dlg.ApplySavedMode();  // a resume while the start waits
  dlg.OnSettingChange(L"Policy");
  dlg.OnKeyEvent(0x3B, 1);
  dlg.OnTimer(kStartIconTimer);
  EXPECT_EQ(ports.calls, (Calls{"Tray.Enable", "Tray.Add main 132"}));

  ports.calls.clear();
  dlg.OnTimer(kStartIconTimer);
  const Calls expected = {
      "Tray.Enable", "Tray.Add main 132", "KillTimer 7",         "RegisterSessionNotification", "RegisterForRestart",
      "Huxel.Load",  "Huxel.Init",        "Huxel.SetParentHWND", "Tray.Icon standard",          "Huxel.Mode 1",
  };
  EXPECT_EQ(ports.calls, expected);
  EXPECT_EQ(dlg.Step(), StartStep::Running);
  ports.calls.clear();
  dlg.OnTimer(kStartIconTimer);  // a tick already queued when the timer was killed
  EXPECT_EQ(ports.calls, Calls{});
}

TEST(StartupSequence, FailedSmbiosReadShowsHexResultAndGoesOn) {
  RecordingPorts ports;
  ports.smbiosResult = -1;
  ports.identity = {};
  ports.profile[L"F1_URL/url"] = L"http://help.example/?m=V_SKU&s=V_SER";
  ports.modeFileLine = "mode=1";
  TesselController dlg(ports.Ports());
  dlg.OnInitDialog();

  const auto box = std::find(ports.calls.begin(), ports.calls.end(), "Message \"Read MSSmBios fail ffffffff\"");
  ASSERT_NE(box, ports.calls.end());
  EXPECT_EQ(*(box - 1), "ReadSmbiosData");
  EXPECT_EQ(*(box + 1), "ParseSystemInfo");
  EXPECT_EQ(dlg.SupportUrl(), L"http://help.example/?m=&s=");
  EXPECT_EQ(ports.calls.back(), "Sleep 10");  // ApplySavedMode still ran to its end
}

TEST(StartupSequence, ConfiguredUrlGetsIdentity) {
  RecordingPorts ports;
  ports.profile[L"F1_URL/url"] = L"http://help.example/V_SKU/V_SER";
  ports.modeFileLine = "mode=1";
  TesselController dlg(ports.Ports());
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.SupportUrl(), L"http://help.example/SKU-42/SER-7");
}

// A model number with a space and an '&' cannot split the configured address or add a query field.
TEST(StartupSequence, ConfiguredUrlGetsTheIdentityEncoded) {
  RecordingPorts ports;
  ports.identity = {"TV 14&X", "S/N 7"};
  ports.profile[L"F1_URL/url"] = L"http://help.example/?m=V_SKU&s=V_SER";
  ports.modeFileLine = "mode=1";
  TesselController dlg(ports.Ports());
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.SupportUrl(), L"http://help.example/?m=TV%2014%26X&s=S%2FN%207");
  ports.calls.clear();
  dlg.OnKeyEvent(0x3A, 1);
  EXPECT_EQ(ports.calls, Calls{"Open http://help.example/?m=TV%2014%26X&s=S%2FN%207"});
}

// The configuration file sits next to the program file, wherever the program was started from.
TEST(StartupSequence, ConfigPathIsTheProgramFolder) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"C:\\Tessel.exe", L"C:\\FnKeyConfig.ini"},
      {L"D:\\a\\b\\c\\Tessel.exe", L"D:\\a\\b\\c\\FnKeyConfig.ini"},
      {L"Tessel.exe", L"FnKeyConfig.ini"},
  };
  for (const auto& [module, config] : cases) {
    RecordingPorts ports;
    ports.connectResult = -1;
    ports.moduleFile = module;
    TesselController dlg(ports.Ports());
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.ConfigFile(), config);
  }
}

}  // namespace
}  // namespace tessel
