// The MSI as an administrator deploys it, in a fresh prefix of the simulated notebook: a silent
// install, the program started as the logon entry starts it, a silent uninstall that leaves the
// shared mode state file; a newer package replacing an older one and keeping an edited
// configuration; the mode preset an installation can lay down, the mode folder its custom action
// makes the system's for every user without following what was planted at its names, and the
// rollback that leaves the folder as it was when the installation fails after the action.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>

#include "contract/huxel_contract.h"
#include "sim/common/notebook_logs.h"
#include "sim/driver/sim_driver_client.h"
#include "tests/e2e/running_tessel.h"
#include "tests/package/installer.h"
#include "tray/mode_file_rules.h"
#include "tray/support_url.h"
#include "version.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kInstallLog[] = L"C:\\tessel-install.log";
using Versions = std::vector<std::string>;
using Lines = std::vector<std::string>;

// The custom action's words, as it writes the folder's and the file's names.
constexpr char kFolderName[] = "c:\\Users\\Public\\TAVRO";
constexpr char kFileName[] = "c:\\Users\\Public\\TAVRO\\Kor.ini";
constexpr wchar_t kSetAside[] = L"C:\\Users\\Public\\TAVRO\\Kor.ini.before-installation";

std::string Narrow(const wchar_t* ascii) { return std::string(ascii, ascii + std::wcslen(ascii)); }
// The rights the action sets, as its log writes them.
const std::string kFolderSecurity = Narrow(kModeFolderSecurity);
const std::string kFileSecurity = Narrow(kModeFileSecurity);

// Installs the current package with a fresh verbose log; the custom action's lines of it.
Lines InstallLogged(const std::wstring& properties, DWORD& exitCode) {
  ::DeleteFileW(kInstallLog);
  exitCode = Msiexec(L"/i", CurrentPackage(), properties, kInstallLog);
  return ModeFolderLogLines(kInstallLog);
}

bool StartsWith(const std::string& line, const std::string& start) { return line.rfind(start, 0) == 0; }

// The line that begins so, or an empty one.
std::string LineStarting(const Lines& lines, const std::string& start) {
  for (const auto& line : lines) {
    if (StartsWith(line, start)) return line;
  }
  return {};
}

bool EndsWith(const std::string& line, const std::string& end) {
  return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
}

// Whatever a test left at the mode folder's names goes.
void RemoveModeFolder() {
  ::SetFileAttributesW(kModeFile, FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(kModeFile);
  ::DeleteFileW(kSetAside);
  ::RemoveDirectoryW(kSetAside);
  ::RemoveDirectoryW(kModeFile);
  ::DeleteFileW(kModeFolder);
  ::RemoveDirectoryW(kModeFolder);
}

// The command of the logon entry without its quotes: the program it starts.
std::wstring LogonProgram() {
  std::wstring command = LogonCommand();
  if (command.size() >= 2 && command.front() == L'"' && command.back() == L'"')
    command = command.substr(1, command.size() - 2);
  return command;
}

std::vector<std::string> FirmwareWritesWithin(std::size_t count) {
  std::vector<std::string> writes;
  std::size_t from = 0;
  for (int i = 0; i < 200 && writes.size() < count; ++i) {
    ::Sleep(50);
    const auto more = FirmwareWrites(from);
    writes.insert(writes.end(), more.begin(), more.end());
  }
  return writes;
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InstalledVersions(), Versions{}) << "the prefix is not fresh"; }
  // Whatever a failed check left installed goes, so that the next test starts from nothing.
  void TearDown() override { UninstallEverything(); }
};

TEST_F(Installer, SilentInstallRunsOnTheNotebookAndSilentUninstallLeavesTheModeFile) {
  ASSERT_EQ(Msiexec(L"/i", CurrentPackage()), 0U);

  const std::wstring folder = InstallFolder();
  for (const auto& name : kInstalledFiles) EXPECT_TRUE(Exists(folder + name)) << "missing: " << folder + name;
  EXPECT_EQ(LogonCommand(), L"\"" + folder + L"Tessel.exe\"");
  EXPECT_EQ(InstalledVersions(), Versions{TESSEL_VERSION_TEXT});
  // The event source names the installed program as the file of its events' texts.
  const EventSourceRegistration source = EventSource();
  EXPECT_TRUE(source.present);
  EXPECT_EQ(source.messageFileType, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(source.messageFile, folder + L"Tessel.exe");
  EXPECT_EQ(source.typesSupported, 7U) << "error, warning and information";

  // Started as the logon entry starts it, from another working folder.
  ::DeleteFileW(kModeFile);
  ::DeleteFileW(kFirmwareLog);
  auto driver = sim::SimDriver::Open();
  ASSERT_TRUE(driver.has_value()) << "the simulated driver is not running";
  ASSERT_TRUE(driver->ClearAll());
  ASSERT_TRUE(InstallFakeBrowser());
  {
    RunningTessel tessel(LogonProgram(), L"C:\\windows");
    ASSERT_NE(tessel.dialog(), nullptr);
    EXPECT_EQ(TesselTrayIconId(tessel.tray()), 131);
    // No mode file yet: special function mode goes to the firmware and into the file.
    EXPECT_EQ(FirmwareWritesWithin(4), (std::vector<std::string>{"5: 03 A0 FA", "2: 01", "5: 22 0E 77", "4: 22 0E"}));
    EXPECT_EQ(ReadTextFile(kModeFile).rfind("mode=1", 0), 0U) << ReadTextFile(kModeFile);
    // The installed capture library attached to the keyboard driver.
    EXPECT_GE(driver->GetCounters().value().openHandles[HXS_DEVICE_PLAIN], 1U);
    // The shipped url=DEFAULT selects the built-in support page.
    ::PostMessageW(tessel.dialog(), ::RegisterWindowMessageW(huxel::kKeyEventMessageName), 0x3A, 1);
    const std::string browser = WaitForBrowser();
    EXPECT_NE(browser.find(std::string(kSupportHost) + "/keyhelp/?model="), std::string::npos) << browser;
    EXPECT_EQ(tessel.End(), 0U);
  }

  const std::string modeFile = ReadTextFile(kModeFile);
  ASSERT_EQ(Msiexec(L"/x", CurrentPackage()), 0U);
  for (const auto& name : kInstalledFiles) EXPECT_FALSE(Exists(folder + name)) << "left behind: " << folder + name;
  EXPECT_FALSE(Exists(folder));
  EXPECT_EQ(LogonCommand(), L"");
  EXPECT_FALSE(EventSource().present) << "the event source's key is left behind";
  EXPECT_EQ(InstalledVersions(), Versions{});
  EXPECT_EQ(ReadTextFile(kModeFile), modeFile);
}

TEST_F(Installer, NewerPackageReplacesOlderRebuildReplacesItsVersionOlderCannotReplaceNewer) {
  ASSERT_EQ(Msiexec(L"/i", OlderPackage()), 0U);
  EXPECT_EQ(InstalledVersions(), Versions{kOlderVersion});

  ASSERT_EQ(Msiexec(L"/i", CurrentPackage()), 0U);
  EXPECT_EQ(InstalledVersions(), Versions{TESSEL_VERSION_TEXT});
  EXPECT_EQ(LogonCommand(), L"\"" + InstallFolder() + L"Tessel.exe\"");
  for (const auto& name : kInstalledFiles) EXPECT_TRUE(Exists(InstallFolder() + name)) << "missing: " << name;

  // Another package of the same version (its own product code) takes the place of the first.
  const std::wstring firstProduct = InstalledProducts().at(0).productCode;
  ASSERT_EQ(Msiexec(L"/i", RebuiltPackage()), 0U);
  const auto products = InstalledProducts();
  ASSERT_EQ(products.size(), 1U);
  EXPECT_NE(products[0].productCode, firstProduct);

  // A downgrade is refused and changes nothing.
  EXPECT_NE(Msiexec(L"/i", OlderPackage()), 0U);
  EXPECT_EQ(InstalledVersions(), Versions{TESSEL_VERSION_TEXT});
  for (const auto& name : kInstalledFiles) EXPECT_TRUE(Exists(InstallFolder() + name)) << "missing: " << name;

  ASSERT_EQ(Msiexec(L"/x", RebuiltPackage()), 0U);
  EXPECT_EQ(InstalledVersions(), Versions{});
  EXPECT_FALSE(Exists(InstallFolder()));
  EXPECT_EQ(LogonCommand(), L"");
}

// The administrator's edit: the hot key's page set to their own address.
constexpr wchar_t kEditedUrl[] = L"https://support.example.test/keys?sku=V_SKU";

std::wstring ConfiguredUrl() {
  std::array<wchar_t, 260> url{};
  ::GetPrivateProfileStringW(L"F1_URL", L"url", L"", url.data(), static_cast<DWORD>(url.size()),
                             (InstallFolder() + L"FnKeyConfig.ini").c_str());
  return url.data();
}

// Installed binaries the next package must replace: the same version resource, other bytes (an older
// build's stand-in).
void MarkInstalledBinariesAsOldBuild() {
  for (const wchar_t* name : {L"Tessel.exe", L"Huxel64.dll"}) {
    const std::wstring path = InstallFolder() + name;
    ASSERT_TRUE(WriteFileBytes(path, FileBytes(path) + "older build")) << path;
  }
}

void ExpectPackagedBinaries(const char* package = "current") {
  for (const wchar_t* name : {L"Tessel.exe", L"Huxel64.dll"}) {
    const std::string installed = FileBytes(InstallFolder() + name);
    EXPECT_FALSE(installed.empty()) << "missing: " << name;
    EXPECT_TRUE(installed == FileBytes(PackagedFilesFolder(package) + name))
        << "not the " << package << " package's: " << name;
  }
}

TEST_F(Installer, UpgradeAndSameVersionReinstallKeepEditedConfigurationAndReplaceBinaries) {
  ASSERT_EQ(Msiexec(L"/i", CurrentPackage()), 0U);
  ASSERT_TRUE(
      ::WritePrivateProfileStringW(L"F1_URL", L"url", kEditedUrl, (InstallFolder() + L"FnKeyConfig.ini").c_str()));
  ASSERT_EQ(ConfiguredUrl(), kEditedUrl);
  // A support engineer switched the capture library's monitor on.
  const std::string monitorOn = "[Setup]\r\nTPMX=1\r\n";
  ASSERT_TRUE(WriteFileBytes(InstallFolder() + L"Huxel.ini", monitorOn));

  // The same version again, from another build: its binaries carry a higher build number and
  // replace the installed ones (marked, so that a kept file shows).
  MarkInstalledBinariesAsOldBuild();
  ASSERT_EQ(Msiexec(L"/i", RebuiltPackage()), 0U);
  EXPECT_EQ(InstalledVersions(), Versions{TESSEL_VERSION_TEXT});
  EXPECT_EQ(ConfiguredUrl(), kEditedUrl);
  ExpectPackagedBinaries("rebuilt");

  MarkInstalledBinariesAsOldBuild();
  ASSERT_EQ(Msiexec(L"/i", NewerPackage()), 0U);
  EXPECT_EQ(InstalledVersions(), Versions{kNewerVersion});
  EXPECT_EQ(ConfiguredUrl(), kEditedUrl);
  ExpectPackagedBinaries();
  EXPECT_EQ(FileBytes(InstallFolder() + L"Huxel.ini"), monitorOn);
  EXPECT_EQ(LogonCommand(), L"\"" + InstallFolder() + L"Tessel.exe\"");

  // The uninstall takes everything in the folder: the edited file and the engineer's one too.
  ASSERT_EQ(Msiexec(L"/x", NewerPackage()), 0U);
  EXPECT_FALSE(Exists(InstallFolder() + L"FnKeyConfig.ini"));
  EXPECT_FALSE(Exists(InstallFolder() + L"Huxel.ini"));
  EXPECT_FALSE(Exists(InstallFolder()));
  EXPECT_EQ(LogonCommand(), L"");
  EXPECT_EQ(InstalledVersions(), Versions{});
}

struct PresetCase {
  const char* name;
  const wchar_t* properties;
  const char* existing;  // the mode file before the installation; nullptr: none
  DWORD exitCode;
  const char* after;  // the mode file afterwards; nullptr: none
};

constexpr std::array<PresetCase, 8> kPresetCases{{
    {"special without a mode file", L"FNMODE=special", nullptr, 0, "mode=1"},
    {"standard without a mode file", L"FNMODE=standard", nullptr, 0, "mode=0"},
    {"no preset: what the program writes at its first start", L"", nullptr, 0, "mode=1"},
    {"special keeps a saved standard", L"FNMODE=special", "mode=0", 0, "mode=0"},
    {"standard keeps a saved special", L"FNMODE=standard", "mode=1", 0, "mode=1"},
    {"an invalid file takes the preset", L"FNMODE=standard", "mode=x", 0, "mode=0"},
    {"an unknown value", L"FNMODE=fast", nullptr, kInstallFailure, nullptr},
    {"a value in capitals", L"FNMODE=SPECIAL", nullptr, kInstallFailure, nullptr},
}};

TEST_F(Installer, ModeFileIsAlwaysTheActionsOwnKeepingAValidModeAndAnUnknownPresetInstallsNothing) {
  for (const auto& preset : kPresetCases) {
    SCOPED_TRACE(preset.name);
    RemoveModeFolder();
    if (preset.existing != nullptr) {
      ::CreateDirectoryW(kModeFolder, nullptr);
      ASSERT_TRUE(WriteFileBytes(kModeFile, preset.existing));
    }
    DWORD exitCode = 0;
    const Lines logged = InstallLogged(preset.properties, exitCode);
    ASSERT_EQ(exitCode, preset.exitCode);
    if (preset.exitCode != 0) {
      EXPECT_EQ(logged, Lines{}) << "the launch condition stops the installation before the custom action";
      EXPECT_FALSE(Exists(kModeFile));
      EXPECT_EQ(InstalledVersions(), Versions{});
      EXPECT_FALSE(Exists(InstallFolder()));
      EXPECT_EQ(LogonCommand(), L"");
      continue;
    }
    // Made by the action with its own rights, whatever was there; six bytes, no line end, as Tessel.exe
    // writes it.
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        std::string(kFileName) + " written: " + preset.after + ", security " + kFileSecurity),
              logged.end())
        << ::testing::PrintToString(logged);
    EXPECT_EQ(FileBytes(kModeFile), preset.after);
    if (preset.existing != nullptr) {
      EXPECT_NE(LineStarting(logged, std::string(kFileName) + " found (a file), owned by "), "")
          << ::testing::PrintToString(logged);
    }
    EXPECT_FALSE(Exists(kSetAside)) << "the file found there goes when the installation succeeds";
    // The users' choice from now on: the uninstall leaves it.
    const std::string before = FileBytes(kModeFile);
    ASSERT_EQ(Msiexec(L"/x", CurrentPackage()), 0U);
    EXPECT_EQ(FileBytes(kModeFile), before);
    EXPECT_EQ(InstalledVersions(), Versions{});
  }
  RemoveModeFolder();
}

// The rights are read from the log: the custom action writes there the whole descriptor it found
// (owner included) and the one it set. Wine 8 does not keep them: it turns a DACL into Unix mode bits
// and reads it back from those bits, so GetSecurityInfo shows the owner, SYSTEM and Everyone and never
// the interactive users' entries. That Windows enforces them is shown by package.contents, which
// checks the descriptors in the action against the rights users need.
TEST_F(Installer, InstallationMakesTheModeFolderTheSystemsAlsoWhenAUserMadeItFirst) {
  RemoveModeFolder();
  DWORD exitCode = 0;
  Lines logged = InstallLogged(L"", exitCode);
  ASSERT_EQ(exitCode, 0U);
  const DWORD folder = ::GetFileAttributesW(kModeFolder);
  EXPECT_TRUE(folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_DIRECTORY) != 0);
  EXPECT_NE(std::find(logged.begin(), logged.end(), std::string(kFolderName) + " made, security " + kFolderSecurity),
            logged.end())
      << ::testing::PrintToString(logged);
  ASSERT_EQ(Msiexec(L"/x", CurrentPackage()), 0U);

  // A folder a user made before the installation: taken over, its owner and old rights in the log.
  RemoveModeFolder();
  ASSERT_TRUE(::CreateDirectoryW(kModeFolder, nullptr));
  ASSERT_TRUE(WriteFileBytes(kModeFile, "mode=0"));
  logged = InstallLogged(L"FNMODE=special", exitCode);
  ASSERT_EQ(exitCode, 0U);
  const std::string line = LineStarting(logged, std::string(kFolderName) + " found, owned by ");
  EXPECT_NE(line.find(", security O:"), std::string::npos) << "the whole descriptor, owner first: " << line;
  EXPECT_TRUE(EndsWith(line, ": made the system's, security " + kFolderSecurity)) << line;
  EXPECT_EQ(FileBytes(kModeFile), "mode=0");
  ASSERT_EQ(Msiexec(L"/x", CurrentPackage()), 0U);
  EXPECT_EQ(FileBytes(kModeFile), "mode=0");
  RemoveModeFolder();
}

// What a user may have planted in C:\Users\Public before an administrator installs. A junction or a
// symbolic link cannot be made under Wine 8 (mklink /J fails, and a Unix symbolic link reads as a plain
// folder), so the refusal of reparse points is proven by the native tests of the rules.
constexpr wchar_t kVictim[] = L"C:\\Users\\Public\\victim.ini";

struct PlantCase {
  const char* name;
  bool (*plant)();     // false when it could not be planted
  const char* logged;  // the start of the custom action's line about it
  const char* ending;  // and its end
  bool (*untouched)();
};

bool HoldsStandardMode() { return FileBytes(kModeFile) == "mode=0" && !Exists(kSetAside); }

constexpr std::array<PlantCase, 3> kPlantCases{{
    {"a file at the folder's name", [] { return WriteFileBytes(kModeFolder, "not a folder"); },
     "c:\\Users\\Public\\TAVRO is not a folder, owned by ", ": left as it is, no rights set, no mode file written",
     [] { return FileBytes(kModeFolder) == "not a folder" && !Exists(kModeFile); }},
    {"a hard link at the file's name",
     [] {
       ::CreateDirectoryW(kModeFolder, nullptr);
       return WriteFileBytes(kVictim, "victim") && ::CreateHardLinkW(kModeFile, kVictim, nullptr) != FALSE;
     },
     "c:\\Users\\Public\\TAVRO\\Kor.ini found (it has more than one name (a hard link)), owned by ",
     ": set aside as Kor.ini.before-installation until the installation ends",
     [] { return FileBytes(kVictim) == "victim" && HoldsStandardMode(); }},
    {"a folder at the file's name",
     [] {
       return ::CreateDirectoryW(kModeFolder, nullptr) != FALSE && ::CreateDirectoryW(kModeFile, nullptr) != FALSE;
     },
     "c:\\Users\\Public\\TAVRO\\Kor.ini found (it is a folder), owned by ",
     ": set aside as Kor.ini.before-installation until the installation ends", HoldsStandardMode},
}};

TEST_F(Installer, PlantedNamesAreNeitherFollowedNorTrustedAndTheLogNamesTheirOwner) {
  for (const auto& plant : kPlantCases) {
    SCOPED_TRACE(plant.name);
    RemoveModeFolder();
    ::DeleteFileW(kVictim);
    ASSERT_TRUE(plant.plant());
    DWORD exitCode = 0;
    const Lines logged = InstallLogged(L"FNMODE=standard", exitCode);
    EXPECT_EQ(exitCode, 0U) << "the installation goes on whatever the mode folder holds";
    const std::string line = LineStarting(logged, plant.logged);
    EXPECT_TRUE(EndsWith(line, plant.ending)) << ::testing::PrintToString(logged);
    EXPECT_TRUE(plant.untouched());
    EXPECT_EQ(InstalledVersions(), Versions{TESSEL_VERSION_TEXT});
    UninstallEverything();
  }
  RemoveModeFolder();
  ::DeleteFileW(kVictim);
}

// An installation that fails after the mode folder's action (a later step exits with an error) rolls
// back: what the action made goes, what it found comes back. Only the descriptor's restoring cannot be
// seen here (Wine keeps none): the log shows the one put back is the one found. Windows Installer
// ends such an installation with 1603; Wine 8's msiexec passes on the failed action's 1627.
bool FailedInstallation(DWORD exitCode) { return exitCode == kInstallFailure || exitCode == ERROR_FUNCTION_FAILED; }

TEST_F(Installer, FailedInstallationLeavesTheModeFolderAsItWas) {
  RemoveModeFolder();
  DWORD exitCode = 0;
  ::DeleteFileW(kInstallLog);
  exitCode = Msiexec(L"/i", FailingPackage(), L"FNMODE=standard", kInstallLog);
  Lines logged = ModeFolderLogLines(kInstallLog);
  ASSERT_TRUE(FailedInstallation(exitCode)) << exitCode;
  EXPECT_NE(std::find(logged.begin(), logged.end(), std::string(kFolderName) + " made, security " + kFolderSecurity),
            logged.end())
      << "the action ran before the failure: " << ::testing::PrintToString(logged);
  EXPECT_FALSE(Exists(kModeFile));
  EXPECT_FALSE(Exists(kModeFolder)) << ::testing::PrintToString(logged);
  EXPECT_EQ(InstalledVersions(), Versions{});

  // A folder and a file a user made: both come back, the file's content too, and nothing else stays.
  ASSERT_TRUE(::CreateDirectoryW(kModeFolder, nullptr));
  ASSERT_TRUE(WriteFileBytes(kModeFile, "mode=7 the user's"));
  ::DeleteFileW(kInstallLog);
  exitCode = Msiexec(L"/i", FailingPackage(), L"FNMODE=standard", kInstallLog);
  logged = ModeFolderLogLines(kInstallLog);
  ASSERT_TRUE(FailedInstallation(exitCode)) << exitCode;
  EXPECT_EQ(FileBytes(kModeFile), "mode=7 the user's") << ::testing::PrintToString(logged);
  EXPECT_FALSE(Exists(kSetAside));
  const std::string found = LineStarting(logged, std::string(kFolderName) + " found, owned by ");
  const auto from = found.find(", security ") + 11;
  const std::string before = found.substr(from, found.find(": made the system's") - from);
  EXPECT_NE(std::find(logged.begin(), logged.end(), std::string(kFolderName) + ": security put back, " + before),
            logged.end())
      << ::testing::PrintToString(logged);
  EXPECT_EQ(InstalledVersions(), Versions{});
  RemoveModeFolder();
}

}  // namespace
}  // namespace tessel::testing
