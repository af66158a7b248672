// The MSI as an administrator deploys it, in a fresh prefix of the simulated notebook: a silent
// install, the program started as the logon entry starts it, a silent uninstall that leaves the
// shared mode state file; a newer package replacing an older one and keeping an edited
// configuration; and the mode preset an installation can lay down.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>

#include "contract/huxel_contract.h"
#include "sim/common/notebook_logs.h"
#include "sim/driver/sim_driver_client.h"
#include "tests/e2e/running_tessel.h"
#include "tests/package/installer.h"
#include "tray/support_url.h"
#include "version.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kModeFile[] = L"C:\\Users\\Public\\TAVRO\\Kor.ini";
using Versions = std::vector<std::string>;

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

constexpr std::array<PresetCase, 7> kPresetCases{{
    {"special without a mode file", L"FNMODE=special", nullptr, 0, "mode=1"},
    {"standard without a mode file", L"FNMODE=standard", nullptr, 0, "mode=0"},
    {"no preset", L"", nullptr, 0, nullptr},
    {"special keeps a saved standard", L"FNMODE=special", "mode=0", 0, "mode=0"},
    {"standard keeps a saved special", L"FNMODE=standard", "mode=1", 0, "mode=1"},
    {"an unknown value", L"FNMODE=fast", nullptr, kInstallFailure, nullptr},
    {"a value in capitals", L"FNMODE=SPECIAL", nullptr, kInstallFailure, nullptr},
}};

TEST_F(Installer, ModePresetWritesOnlyAMissingModeFileAndAnUnknownValueInstallsNothing) {
  const std::wstring folder = L"C:\\Users\\Public\\TAVRO";
  for (const auto& preset : kPresetCases) {
    SCOPED_TRACE(preset.name);
    ::DeleteFileW(kModeFile);
    if (preset.existing != nullptr) {
      ::CreateDirectoryW(folder.c_str(), nullptr);
      ASSERT_TRUE(WriteFileBytes(kModeFile, preset.existing));
    }
    ASSERT_EQ(Msiexec(L"/i", CurrentPackage(), preset.properties), preset.exitCode);
    if (preset.after == nullptr) {
      EXPECT_FALSE(Exists(kModeFile));
    } else {
      EXPECT_EQ(FileBytes(kModeFile), preset.after);  // six bytes, no line end, as Tessel.exe writes it
    }
    if (preset.exitCode != 0) {
      EXPECT_EQ(InstalledVersions(), Versions{});
      EXPECT_FALSE(Exists(InstallFolder()));
      EXPECT_EQ(LogonCommand(), L"");
      continue;
    }
    // The users' choice from now on: the uninstall leaves it.
    const std::string before = FileBytes(kModeFile);
    ASSERT_EQ(Msiexec(L"/x", CurrentPackage()), 0U);
    EXPECT_EQ(FileBytes(kModeFile), before);
    EXPECT_EQ(InstalledVersions(), Versions{});
  }
  ::DeleteFileW(kModeFile);
}

}  // namespace
}  // namespace tessel::testing
