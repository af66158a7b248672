// The mode state file through the shipped Tessel.exe: what a start applies from it, what the two menu
// commands write to it, a file that cannot be written, a hard link at its name, and a folder that is
// missing. The mode also
// shows in the firmware's blocks, the driver's mode requests and the picture Wine's tray draws.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "sim/common/tray_pixels.h"
#include "sim/driver/sim_driver_client.h"
#include "tests/e2e/fresh_notebook.h"
#include "tests/e2e/running_tessel.h"

namespace tessel::testing {
namespace {

class TesselModeFile : public FreshNotebook {
 protected:
  static void SaveMode(const char* content) {
    ::CreateDirectoryW(kModeFolder, nullptr);
    ASSERT_TRUE(WriteTextFile(kModeFile, content));
  }

  // The capture library's mode requests to the driver since the last call.
  std::vector<std::string> ModeRequests() {
    std::vector<std::string> requests;
    for (const auto& entry : m_driver->ReadLog()) {
      if (entry.sequence < m_nextSequence) continue;
      m_nextSequence = entry.sequence + 1;
      if (entry.event != sim::LogEvent::Request) continue;
      if (entry.code == HXS_IOCTL_MODE_SPECIAL || entry.code == HXS_IOCTL_MODE_STANDARD) {
        requests.push_back(sim::RequestName(entry.code));
      }
    }
    return requests;
  }

  // Waits until Wine's tray shows Tessel's icon, crossed out (standard mode) or not.
  static bool TrayShows(bool crossedOut) {
    return Eventually([&] { return ShownTrayIcons().size() == 1 && CrossedOutTrayIcons() == (crossedOut ? 1 : 0); });
  }

  std::uint32_t m_nextSequence = 0;
};

TEST_F(TesselModeFile, SavedStandardModeAppliedAtStartThenTheMenuCommandsSwitchEverything) {
  SaveMode("mode=0");
  RunningTessel tessel;
  ASSERT_NE(tessel.dialog(), nullptr);
  EXPECT_EQ(NextWrites(m_firmwareLine, 4), kApplyStandardMode);
  EXPECT_EQ(ReadTextFile(kModeFile), "mode=0");
  EXPECT_TRUE(TrayShows(true));
  EXPECT_TRUE(Eventually([&] {
    const auto requests = ModeRequests();
    return !requests.empty() && requests.back() == "MODE_STANDARD";
  })) << "the library was not put into standard mode";

  struct Choice {
    WORD command;
    const char* file;
    Writes writes;
    bool crossedOut;
    const char* request;
  };
  const Choice choices[] = {
      {ID_MODE_SPECIAL, "mode=1", {"2: 01", "5: 22 0E 77"}, false, "MODE_SPECIAL"},
      {ID_MODE_STANDARD, "mode=0", {"2: 01", "5: 22 0E 66"}, true, "MODE_STANDARD"},
      {ID_MODE_STANDARD, "mode=0", {"2: 01", "5: 22 0E 66"}, true, "MODE_STANDARD"},  // the same again: all again
  };
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.command);
    ModeRequests();
    // As the menu sends it: the command in the low word, 0 in the high word, no control.
    ::PostMessageW(tessel.dialog(), WM_COMMAND, MAKEWPARAM(choice.command, 0), 0);
    EXPECT_EQ(NextWrites(m_firmwareLine, 2), choice.writes);
    EXPECT_EQ(ReadTextFile(kModeFile), choice.file);
    EXPECT_TRUE(TrayShows(choice.crossedOut));
    EXPECT_TRUE(Eventually([&] { return ModeRequests() == std::vector<std::string>{choice.request}; }));
  }

  // The work area changes (the icon stays in the shell), then the shell restarts without icons: the
  // icon comes back with the current mode's picture.
  const UINT iconId = static_cast<UINT>(TesselTrayIconId(tessel.tray()));
  ASSERT_EQ(iconId, 131U);
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(tessel.tray(), WM_SETTINGCHANGE, SPI_SETWORKAREA, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
  ASSERT_TRUE(ShellForgetsIcon(tessel.tray(), iconId));
  ::SendMessageTimeoutW(tessel.tray(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 5000,
                        &ignored);
  // A burst of shell changes is answered once, a quarter of a second after its first message.
  EXPECT_TRUE(Eventually([&] { return ShellHasIcon(tessel.tray(), iconId); })) << "the icon did not come back";
  EXPECT_TRUE(TrayShows(true));
}

// A file the user may read but not change: its mode is applied all the same (read-only, after the
// update was refused), and it keeps what it says.
TEST_F(TesselModeFile, ReadOnlyFileStillAppliesItsModeAndIsNotOverwritten) {
  SaveMode("mode=0");
  ASSERT_TRUE(::SetFileAttributesW(kModeFile, FILE_ATTRIBUTE_READONLY));
  // Wine run as root would still open a read-only file for writing; an open handle that shares no
  // writing keeps every writer out, as the attribute does for a user.
  winui::unique_file guard(
      ::CreateFileW(kModeFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(guard);
  {
    RunningTessel tessel;
    ASSERT_NE(tessel.dialog(), nullptr);
    EXPECT_EQ(NextWrites(m_firmwareLine, 4), kApplyStandardMode);
    EXPECT_TRUE(TrayShows(true));
    EXPECT_TRUE(Eventually([&] {
      const auto requests = ModeRequests();
      return !requests.empty() && requests.back() == "MODE_STANDARD";
    })) << "the library was not put into standard mode";
    // A choice from the menu cannot be saved either: it still switches everything else.
    ::PostMessageW(tessel.dialog(), WM_COMMAND, MAKEWPARAM(ID_MODE_SPECIAL, 0), 0);
    EXPECT_EQ(NextWrites(m_firmwareLine, 2), (Writes{"2: 01", "5: 22 0E 77"}));
    EXPECT_TRUE(TrayShows(false));
  }
  guard.reset();
  EXPECT_EQ(ReadTextFile(kModeFile), "mode=0");
  ::SetFileAttributesW(kModeFile, FILE_ATTRIBUTE_NORMAL);
}

// One user's hard link at Kor.ini must not carry another user's choice into the linked file, nor let
// the linked file choose the mode: the read and the write refuse it, as a file that could not be
// opened, so no mode is applied at the start. (A junction or symbolic link cannot be made under Wine
// 8; the native tests of the rules refuse those.)
TEST_F(TesselModeFile, HardLinkedFileIsNeitherReadNorWrittenThrough) {
  constexpr wchar_t kLinked[] = L"C:\\Users\\Public\\linked.ini";
  ::DeleteFileW(kLinked);
  ::CreateDirectoryW(kModeFolder, nullptr);
  ASSERT_TRUE(WriteTextFile(kLinked, "mode=0"));
  ASSERT_TRUE(::CreateHardLinkW(kModeFile, kLinked, nullptr));
  {
    RunningTessel tessel;
    ASSERT_NE(tessel.dialog(), nullptr);
    // The start's own two writes only: no mode was read, and none could be repaired into the file.
    EXPECT_EQ(NextWrites(m_firmwareLine, 2), (Writes{"5: 03 A0 FA", "4: 22 0E"}));
    ::PostMessageW(tessel.dialog(), WM_COMMAND, MAKEWPARAM(ID_MODE_SPECIAL, 0), 0);
    EXPECT_EQ(NextWrites(m_firmwareLine, 2), (Writes{"2: 01", "5: 22 0E 77"}));
    EXPECT_TRUE(TrayShows(false));
  }
  EXPECT_EQ(ReadTextFile(kLinked), "mode=0");
  ::DeleteFileW(kModeFile);
  ::DeleteFileW(kLinked);
}

TEST_F(TesselModeFile, MissingFolderIsCreatedWithSpecialMode) {
  ::RemoveDirectoryW(kModeFolder);
  ASSERT_EQ(::GetFileAttributesW(kModeFolder), INVALID_FILE_ATTRIBUTES);
  RunningTessel tessel;
  ASSERT_NE(tessel.dialog(), nullptr);
  EXPECT_EQ(NextWrites(m_firmwareLine, 4), kApplySpecialMode);
  const DWORD folder = ::GetFileAttributesW(kModeFolder);
  EXPECT_TRUE(folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_DIRECTORY) != 0);
  EXPECT_EQ(ReadTextFile(kModeFile), "mode=1");
  EXPECT_TRUE(TrayShows(false));
}

}  // namespace
}  // namespace tessel::testing
