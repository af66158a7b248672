// The Win32 adapters of the configuration file: the private-profile port, IniPath of a module and the
// encoder's last error.
#include <gtest/gtest.h>

#include <vector>

#include "monitor/win/config_adapters.h"
#include "tests/win/monitor_test_support.h"

namespace huxel::testing {
namespace {

TEST(MonitorConfig, TpmxReadsAsTheProfileFunctionsReadAnInteger) {
  struct Case {
    const wchar_t* text;  // null: no key
    std::int32_t expected;
  };
  const Case cases[] = {{nullptr, 0}, {L"1", 1}, {L"0", 0}, {L"abc", 0}, {L"3x", 3}, {L" ", 0}};
  for (const Case& c : cases) {
    TempFolder folder;
    const std::wstring path = folder.File(L"Huxel.ini");
    if (c.text != nullptr) ::WritePrivateProfileStringW(L"Setup", L"TPMX", c.text, path.c_str());
    PrivateProfile profile;
    EXPECT_EQ(ReadMonitorSwitch(profile, path), c.expected) << (c.text ? c.text : L"(none)");
  }
}

TEST(MonitorConfig, ProfilePortWritesRemovesAndErasesOnlyTheSection) {
  TempFolder folder;
  const std::wstring path = folder.File(L"Huxel.ini");
  PrivateProfile profile;
  EXPECT_TRUE(profile.WriteString(path, L"Setup", L"TPMX", L"1"));
  EXPECT_TRUE(profile.WriteString(path, L"Other", L"Kept", L"yes"));
  EXPECT_EQ(profile.ReadInt(path, L"Setup", L"TPMX", 0), 1);
  EXPECT_TRUE(profile.EraseSection(path, L"Setup"));
  EXPECT_TRUE(ProfileSection(path, L"Setup").empty());
  EXPECT_EQ(ProfileSection(path, L"Other"), (Texts{L"Kept=yes"}));
  EXPECT_TRUE(profile.RemoveFile(path));
  EXPECT_EQ(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(profile.RemoveFile(path));
  EXPECT_TRUE(profile.EraseSection(path, L"Setup")) << "a missing file has no section to keep";
}

// What stops the monitor's rewrites, with the system's reason: a read-only file cannot be deleted, and
// a file held open without write sharing can be neither deleted nor written. (Under Wine a Linux user
// that may write anything still writes a read-only file.)
TEST(MonitorConfig, AFileThatCannotBeDeletedOrWrittenSaysWhy) {
  TempFolder folder;
  const std::wstring path = folder.File(L"Huxel.ini");
  PrivateProfile profile;
  ASSERT_TRUE(profile.WriteString(path, L"Setup", L"TPMX", L"1"));
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(profile.RemoveFile(path));
  EXPECT_EQ(profile.LastError(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));

  const HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(profile.RemoveFile(path));
  EXPECT_NE(profile.LastError(), 0u);
  ::SetLastError(0);
  EXPECT_FALSE(profile.EraseSection(path, L"Setup"));
  EXPECT_NE(profile.LastError(), 0u);
  ::SetLastError(0);
  EXPECT_FALSE(profile.WriteString(path, L"Setup", L"RegUP", L"x"));
  EXPECT_NE(profile.LastError(), 0u);
  EXPECT_EQ(ProfileSection(path, L"Setup"), (Texts{L"TPMX=1"}));
  ::CloseHandle(held);
}

TEST(MonitorConfig, IniPathOfAModuleIsNextToItsFile) {
  wchar_t name[MAX_PATH]{};
  ::GetModuleFileNameW(nullptr, name, MAX_PATH);
  std::wstring expected(name);
  expected = expected.substr(0, expected.rfind(L'\\')) + L"\\Huxel.ini";
  EXPECT_EQ(ModuleIniPath(::GetModuleHandleW(nullptr)), expected);
}

TEST(MonitorConfig, EncoderFailuresReachTheLastError) {
  Win32Base64Environment environment;
  CBase64 encoder(environment);
  std::array<wchar_t, kBase64OutputCapacity> out{};
  const std::vector<std::uint8_t> tooMany(kBase64MaxInput + 1);
  ::SetLastError(0);
  EXPECT_EQ(encoder.Encode(tooMany, out), 0u);
  EXPECT_EQ(::GetLastError(), kErrorInsufficientBuffer);
}

}  // namespace
}  // namespace huxel::testing
