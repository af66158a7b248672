// The packages scripts/package made for the tests, msiexec run on them, and what an installation
// leaves on the machine: the program folder, the logon entry and the Add/Remove Programs entries.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tessel::testing {

// A Linux path of the build machine as the Wine programs see it (drive Z: is the root).
std::wstring FromLinuxPath(const std::string& path);

// The package of this build's version; a second one of the same version made by another run (so with
// its own product code); one of an older version, all from the same files; and one of a higher
// version made from the current package (its binaries' file versions raised).
std::wstring CurrentPackage();
std::wstring RebuiltPackage();
std::wstring OlderPackage();
std::wstring NewerPackage();
// The current package with one more step after the mode folder's action, which fails (exit 1603).
std::wstring FailingPackage();
inline constexpr char kOlderVersion[] = TESSEL_TEST_OLDER_VERSION;
inline constexpr char kNewerVersion[] = TESSEL_TEST_NEWER_VERSION;
// The folder a package (the current one unless named) was made from: the files exactly as it holds them.
std::wstring PackagedFilesFolder(const char* package = "current");

// Runs msiexec quietly with an action (/i, /x) on a package file or product code, and properties
// ("NAME=value ..."); its exit code (0 = success, 1603 = fatal error), or STILL_ACTIVE after 60 s.
// With a log file, msiexec writes its verbose log there.
DWORD Msiexec(const std::wstring& action, const std::wstring& package, const std::wstring& properties = {},
              const std::wstring& log = {});
inline constexpr DWORD kInstallFailure = 1603;
// Uninstalls every installed Tessel product by its product code.
void UninstallEverything();

// "C:\Program Files\Tessel\", with the trailing backslash.
std::wstring InstallFolder();
inline const std::vector<std::wstring> kInstalledFiles = {L"Tessel.exe", L"Huxel64.dll", L"FnKeyConfig.ini"};
bool Exists(const std::wstring& path);
// A file's bytes; empty when it cannot be read.
std::string FileBytes(const std::wstring& path);
// Replaces a file's content (creating it); false when it cannot be written.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// The lines of a verbose installer log that the mode folder's custom action wrote, without its
// "Tessel mode folder: " in front.
std::vector<std::string> ModeFolderLogLines(const std::wstring& log);

// The Tessel value of HKLM\...\Run; empty when there is none.
std::wstring LogonCommand();

// The Application log's source "Tessel" as the installation registered it.
struct EventSourceRegistration {
  bool present = false;
  DWORD messageFileType = REG_NONE;
  std::wstring messageFile;  // as stored, unexpanded
  DWORD typesSupported = 0;
};
EventSourceRegistration EventSource();
struct InstalledProduct {
  std::wstring productCode;  // the entry's key name
  std::string version;       // its DisplayVersion
};
// The Add/Remove Programs entries named "Tessel", in registry order.
std::vector<InstalledProduct> InstalledProducts();
std::vector<std::string> InstalledVersions();

}  // namespace tessel::testing
