/*
 * Runs msiexec on the test packages and reads back what an installation left in the registry and
 * on disk. The package functions turn Linux paths fixed at build time into Windows paths; Msiexec
 * puts such a path, or a product code, on a command line, starts it and waits for the exit code.
 * UninstallEverything and InstalledVersions both build on InstalledProducts, so they see the same
 * entries in the same order. The registry readers report a key or value they cannot read as an
 * empty or default result, not as an error.
 */
#include "tests/package/installer.h"

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "sim/common/win_process.h"
#include "version.h"
#include "winui/unique_handle.h"

namespace tessel::testing {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct registry_key_traits {
  using pointer = HKEY;
  // Null stands for no key. Only keys opened here are wrapped; the predefined root
  // HKEY_LOCAL_MACHINE is passed around raw and not closed.
  static constexpr pointer invalid() noexcept { return nullptr; }
  static void close(pointer key) noexcept { ::RegCloseKey(key); }
};
using unique_registry_key = winui::unique_handle<registry_key_traits>;

// Converts char by char without a code page, so it is right for ASCII only, which run names and
// versions are.
std::wstring Widen(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

// RegGetValueW ends the string with a null itself, so the buffer can be returned as a C string. A
// value that does not fit in 1024 characters with its null fails and comes back empty, like a
// missing one.
std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* name) {
  std::array<wchar_t, 1024> value{};
  DWORD size = sizeof(value);
  if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS) return {};
  return value.data();
}

// The test's runs of scripts/package, each in a folder of its own.
std::wstring PackageFolder(const char* run) { return FromLinuxPath(TESSEL_TEST_PACKAGE_DIR "/") + Widen(run) + L"\\"; }

// For example, run "older" and version "1.2.3" give the package folder, then
// older\Tessel-1.2.3-x64.msi.
std::wstring PackageIn(const char* run, const char* version) {
  return PackageFolder(run) + L"Tessel-" + Widen(version) + L"-x64.msi";
}

}  // namespace

std::wstring FromLinuxPath(const std::string& path) {
  // UTF-8 text never needs more UTF-16 units than it has bytes, so the byte count is room enough.
  // The resize then trims the rest: a two-byte letter becomes one unit.
  std::wstring wide(path.size(), L'\0');  // Linux file names are UTF-8
  wide.resize(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                                             wide.data(), static_cast<int>(wide.size()))));
  for (auto& c : wide) c = c == L'/' ? L'\\' : c;
  // The path must be absolute: "/tmp/a" becomes "Z:\tmp\a", while "tmp/a" would be taken relative
  // to the drive's current folder.
  return L"Z:" + wide;
}

std::wstring CurrentPackage() { return PackageIn("current", TESSEL_VERSION_TEXT); }
std::wstring RebuiltPackage() { return PackageIn("rebuilt", TESSEL_VERSION_TEXT); }
std::wstring OlderPackage() { return PackageIn("older", kOlderVersion); }
std::wstring NewerPackage() { return PackageIn("newer", kNewerVersion); }
std::wstring FailingPackage() { return PackageIn("failing", TESSEL_VERSION_TEXT); }
std::wstring PackagedFilesFolder(const char* package) { return PackageFolder(package) + L"files\\"; }

DWORD Msiexec(const std::wstring& action, const std::wstring& package, const std::wstring& properties,
              const std::wstring& log) {
  // Gives, for example, /i "a.msi" /qn NAME=1. The package is quoted here but the properties are
  // not, so a property value with spaces must bring its own quotes.
  std::wstring arguments = action + L" \"" + package + L"\" /qn" + (properties.empty() ? L"" : L" " + properties);
  if (!log.empty()) arguments += L" /l*v \"" + log + L"\"";
  const Process msiexec = Start(L"C:\\windows\\system32\\msiexec.exe", arguments);
  // When msiexec did not start, the system error takes the place of its exit code.
  if (!msiexec.handle) return ::GetLastError();
  return msiexec.Wait(std::chrono::seconds(60));
}

void UninstallEverything() {
  // The list is complete before the first uninstall, so entries that disappear do not upset the
  // enumeration. Exit codes are dropped: after a failure the next product still gets its turn.
  for (const auto& product : InstalledProducts()) Msiexec(L"/x", product.productCode);
}

std::wstring InstallFolder() {
  std::array<wchar_t, MAX_PATH> folder{};
  ::ExpandEnvironmentStringsW(L"%ProgramFiles%\\Tessel\\", folder.data(), MAX_PATH);
  return folder.data();
}

// True for folders as well as files.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string FileBytes(const std::wstring& path) {
  // Binary mode keeps line ends and every other byte as stored, so contents can be compared
  // exactly.
  std::ifstream file(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open already puts the stream in its failed state and write then does nothing, so this
  // one test covers both.
  return static_cast<bool>(file);
}

std::vector<std::string> ModeFolderLogLines(const std::wstring& log) {
  constexpr std::string_view kPrefix = "Tessel mode folder: ";
  std::vector<std::string> lines;
  std::ifstream file(log.c_str(), std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    // The file is read in binary, so the carriage return of a Windows line end is still there.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto at = line.find(kPrefix);
    if (at != std::string::npos) lines.push_back(line.substr(at + kPrefix.size()));
  }
  return lines;
}

std::wstring LogonCommand() { return ReadString(HKEY_LOCAL_MACHINE, kRunKey, L"Tessel"); }

EventSourceRegistration EventSource() {
  constexpr wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tessel";
  EventSourceRegistration source;
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &opened) != ERROR_SUCCESS) return source;
  const unique_registry_key key(opened);
  // The key alone makes the source present; its values may still be missing and then keep their
  // defaults.
  source.present = true;
  std::array<wchar_t, 1024> file{};
  DWORD size = sizeof(file);
  // Unlike RegGetValueW, this call does not expand environment variables and reports the stored
  // type, so a test can check both as registered.
  if (::RegQueryValueExW(key.get(), L"EventMessageFile", nullptr, &source.messageFileType,
                         reinterpret_cast<BYTE*>(file.data()), &size) == ERROR_SUCCESS) {
    source.messageFile = file.data();
  }
  // The previous call left the message file's length in size, so it must be set again for the
  // DWORD.
  size = sizeof(source.typesSupported);
  ::RegGetValueW(key.get(), nullptr, L"TypesSupported", RRF_RT_REG_DWORD, nullptr, &source.typesSupported, &size);
  return source;
}

std::vector<InstalledProduct> InstalledProducts() {
  std::vector<InstalledProduct> products;
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &opened) != ERROR_SUCCESS) return products;
  const unique_registry_key uninstall(opened);
  std::array<wchar_t, 256> name{};
  for (DWORD i = 0;; ++i) {
    // RegEnumKeyExW overwrites length with the length of the name it found, so it is reset in each
    // round. Key names have at most 255 characters, which fit with their null.
    DWORD length = static_cast<DWORD>(name.size());
    if (::RegEnumKeyExW(uninstall.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    const std::wstring entry = std::wstring(kUninstallKey) + L"\\" + name.data();
    // Entries without a display name read as empty and are passed over here too.
    if (ReadString(HKEY_LOCAL_MACHINE, entry, L"DisplayName") != L"Tessel") continue;
    const std::wstring version = ReadString(HKEY_LOCAL_MACHINE, entry, L"DisplayVersion");
    std::string ascii;
    for (const wchar_t c : version) ascii += static_cast<char>(c);  // digits and dots
    products.push_back({name.data(), ascii});
  }
  return products;
}

// Two products of the same version give that version twice, so the size is also the number of
// installed products.
std::vector<std::string> InstalledVersions() {
  std::vector<std::string> versions;
  for (const auto& product : InstalledProducts()) versions.push_back(product.version);
  return versions;
}

}  // namespace tessel::testing
