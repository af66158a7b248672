/*
 * Checks how the monitor's settings file is located, read and written. A value is encoded as
 * UTF-16LE bytes in Base64, and that text is encoded the same way again, which limits the plain
 * text to 36 characters. A full rewrite deletes the file, or erases the section if that fails,
 * then writes TPMX when the box is checked, one Data key per device and finally RegUP. The fake
 * profile records its calls in order, so the tests compare both the sequence and the keys left
 * behind.
 */
#include "monitor/capture_config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/profile_fake.h"

namespace huxel {
namespace {

using huxel::testing::FakeProfile;
using huxel::testing::Keys;

const std::wstring kPath = L"C:\\Tessel\\Huxel.ini";
// Double encodings of "1,6", "," and "Pad,04F3,0001", worked out independently of this encoder.
constexpr wchar_t kEncoded16[] = L"TQBRAEEAcwBBAEQAWQBBAA==";
// "," is the bytes 2C 00, which encode to "LAA="; those four characters are 8 bytes, which encode
// to these 12 characters.
constexpr wchar_t kEncodedComma[] = L"TABBAEEAPQA=";
constexpr wchar_t kEncodedPad[] =
    L"VQBBAEIAaABBAEcAUQBBAEwAQQBBAHcAQQBEAFEAQQBSAGcAQQB6AEEAQwB3AEEATQBBAEEAdwBBAEQAQQBBAE0AUQBBAD0A";

TEST(CaptureConfig, IniPathIsTheModuleFolderWithHuxelIni) {
  struct Case {
    std::wstring module;
    std::optional<std::wstring> expected;
  };
  // "\Huxel.ini" adds 10 characters, so this folder gives a path of 259; one more letter in the
  // folder makes 260, which is refused.
  const std::wstring folder249 = L"C:\\" + std::wstring(246, L'd');  // 249 characters
  const Case cases[] = {
      {L"C:\\Program Files\\Tessel\\Huxel64.dll", L"C:\\Program Files\\Tessel\\Huxel.ini"},
      {L"C:\\Huxel64.dll", L"C:\\Huxel.ini"},
      {L"\\\\server\\share\\a.b\\Huxel64.dll", L"\\\\server\\share\\a.b\\Huxel.ini"},
      {L"Huxel64.dll", std::nullopt},
      {L"", std::nullopt},
      // 259 characters with the terminator's room left: fits; one more does not, and is not cut.
      {folder249 + L"\\Huxel64.dll", folder249 + L"\\Huxel.ini"},
      {folder249 + L"e\\Huxel64.dll", std::nullopt},
      {L"C:\\" + std::wstring(400, L'd') + L"\\Huxel64.dll", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto path = IniPath(c.module);
    EXPECT_EQ(path, c.expected) << c.module.size();
    if (path) {
      // Strictly less, because the capacity also has to hold the terminating null.
      EXPECT_LT(path->size(), kIniPathCapacity);
    }
  }
}

TEST(CaptureConfig, MonitorSwitchIsTpmxOfSetupWithDefaultZero) {
  FakeProfile profile;
  EXPECT_EQ(ReadMonitorSwitch(profile, kPath), 0);
  profile.files[kPath][L"Setup"][L"TPMX"] = L"1";
  EXPECT_EQ(ReadMonitorSwitch(profile, kPath), 1);
  // The same key in another section must not influence the result.
  profile.files[kPath][L"Other"][L"TPMX"] = L"0";
  EXPECT_EQ(ReadMonitorSwitch(profile, kPath), 1);
  EXPECT_EQ(profile.calls.back(), L"read Setup/TPMX");
  // No usable path: nothing is read, and no monitor.
  profile.calls.clear();
  EXPECT_EQ(ReadMonitorSwitch(profile, std::nullopt), 0);
  EXPECT_TRUE(profile.calls.empty());
}

TEST(CaptureConfig, DoubleEncodingOfTheUtf16Text) {
  struct Case {
    std::wstring plain;
    std::optional<std::wstring> expected;
  };
  // The second pass sets the limit. With 37 characters the first pass turns 74 bytes into 100
  // characters, which are 200 bytes and exceed the encoder's 192. With 259 characters the first
  // pass already has 518 bytes and fails.
  const Case cases[] = {
      {L"1,6", kEncoded16},
      {L",", kEncodedComma},
      {L"Pad,04F3,0001", kEncodedPad},
      {L"\u00e9", L"NgBRAEEAPQA="},  // UTF-16LE E9 00
      // 36 characters: 72 bytes, 96 characters, 192 bytes, 256 characters.
      {L"ELAN Touchpad Keyboard 001,04F3,0001",
       L"UgBRAEIATQBBAEUARQBBAFQAZwBBAGcAQQBGAFEAQQBiAHcAQgAxAEEARwBNAEEAYQBBAEIAdwBBAEcARQBBAFoAQQBBAGcAQQBFAHMAQQBa"
       L"AFEAQgA1AEEARwBJAEEAYgB3AEIAaABBAEgASQBBAFoAQQBBAGcAQQBEAEEAQQBNAEEAQQB4AEEAQwB3AEEATQBBAEEAMABBAEUAWQBBAE0A"
       L"dwBBAHMAQQBEAEEAQQBNAEEAQQB3AEEARABFAEEA"},
      {L"ELAN Touchpad Keyboard 0001,04F3,0001", std::nullopt},
      {std::wstring(259, L'x'), std::nullopt},
  };
  CBase64 encoder;
  for (const Case& c : cases) {
    const auto value = EncodeConfigValue(encoder, c.plain);
    EXPECT_EQ(value, c.expected) << c.plain.size();
  }
  // "1,6" is 6 bytes, then 8 characters, then 16 bytes; 16 leaves one byte over after five groups
  // of three, hence 24 characters ending in "==".
  EXPECT_EQ(std::wstring_view(kEncoded16).size(), 24u);
  EXPECT_TRUE(std::wstring_view(kEncoded16).ends_with(L"=="));
}

TEST(CaptureConfig, DoubleEncodingFailsWhenTheEncoderHasNoBuffer) {
  class NoMemory final : public Base64Environment {
   public:
    std::unique_ptr<char[]> AllocateWorkBuffer(std::size_t) override { return nullptr; }
  } environment;
  CBase64 encoder(environment);
  // A failed encoding comes back as nullopt, not as an empty string that could be written to the
  // file by mistake.
  EXPECT_EQ(EncodeConfigValue(encoder, L"1,6"), std::nullopt);
}

TEST(CaptureConfig, OkWithTheBoxCheckedAndNoDevicesWritesTpmxAndRegUp) {
  FakeProfile profile;
  profile.files[kPath][L"Setup"] = {{L"TPMX", L"0"}, {L"Data3", L"old"}};
  CBase64 encoder;
  // Two empty usage texts still leave the separator, so RegUP is written as the encoding of ",".
  // The old Data3 disappears with the deleted file.
  CaptureConfigWriter(profile, encoder).Rewrite(kPath, true, DeviceTable{}, L"", L"");
  EXPECT_EQ(profile.calls, (std::vector<std::wstring>{L"remove", L"write TPMX", L"write RegUP"}));
  EXPECT_EQ(profile.Setup(kPath), (Keys{{L"TPMX", L"1"}, {L"RegUP", kEncodedComma}}));
}

TEST(CaptureConfig, OkUncheckedWritesOneDataKeyPerDeviceInOrderThenRegUpAndNoTpmx) {
  FakeProfile profile;
  profile.files[kPath][L"Setup"] = {{L"TPMX", L"1"}};
  DeviceTable devices;
  devices.Add(L"Pad", L"04F3", L"0001");
  // An empty field keeps its comma, so the position of the fields in the value stays fixed.
  devices.Add(L"1", L"", L"6");  // "1,,6"
  CBase64 encoder;
  CaptureConfigWriter(profile, encoder).Rewrite(kPath, false, devices, L"1", L"6");
  // TPMX is left out rather than written as 0; the switch then reads as its default, 0.
  EXPECT_EQ(profile.calls, (std::vector<std::wstring>{L"remove", L"write Data0", L"write Data1", L"write RegUP"}));
  EXPECT_EQ(profile.Setup(kPath),
            (Keys{{L"Data0", kEncodedPad}, {L"Data1", *EncodeConfigValue(encoder, L"1,,6")}, {L"RegUP", kEncoded16}}));
}

TEST(CaptureConfig, OkWhoseDeleteFailsErasesTheOldSectionSoNoTpmxOrStaleDataSurvives) {
  FakeProfile profile;
  // With the delete refused, the old keys are still there. Erasing the section must come before
  // the first write, or TPMX and Data5 would survive next to the new keys.
  profile.removeFails = true;
  profile.files[kPath][L"Setup"] = {{L"TPMX", L"1"}, {L"Data0", L"old"}, {L"Data5", L"stale"}};
  DeviceTable devices;
  devices.Add(L"Pad", L"04F3", L"0001");
  CBase64 encoder;
  CaptureConfigWriter(profile, encoder).Rewrite(kPath, false, devices, L"1", L"6");
  EXPECT_EQ(profile.calls, (std::vector<std::wstring>{L"remove", L"erase Setup", L"write Data0", L"write RegUP"}));
  EXPECT_EQ(profile.Setup(kPath), (Keys{{L"Data0", kEncodedPad}, {L"RegUP", kEncoded16}}));
}

TEST(CaptureConfig, ARewriteStopsAtTheFirstFailureAndSaysWhy) {
  struct Case {
    const char* name;
    bool removeFails, eraseFails;
    std::wstring writeFailsFor;
    std::vector<std::wstring> calls;
    // An empty optional means success; otherwise it carries the system error of the step that
    // stopped the rewrite.
    std::optional<ConfigWriteFailure> result;
  };
  const Case cases[] = {
      {"all written", false, false, L"", {L"remove", L"write TPMX", L"write Data0", L"write RegUP"}, std::nullopt},
      {"delete recovered by erase",
       true,
       false,
       L"",
       {L"remove", L"erase Setup", L"write TPMX", L"write Data0", L"write RegUP"},
       std::nullopt},
      {"neither deleted nor erased", true, true, L"", {L"remove", L"erase Setup"}, ConfigWriteFailure{7}},
      {"TPMX refused", false, false, L"TPMX", {L"remove", L"write TPMX"}, ConfigWriteFailure{7}},
      {"Data0 refused", false, false, L"Data0", {L"remove", L"write TPMX", L"write Data0"}, ConfigWriteFailure{7}},
      {"RegUP refused",
       false,
       false,
       L"RegUP",
       {L"remove", L"write TPMX", L"write Data0", L"write RegUP"},
       ConfigWriteFailure{7}},
  };
  DeviceTable devices;
  devices.Add(L"Pad", L"04F3", L"0001");
  CBase64 encoder;
  for (const Case& c : cases) {
    FakeProfile profile;
    // Each case gets its own profile with an old key in it, so neither calls nor failure flags
    // carry over from the case before.
    profile.files[kPath][L"Setup"][L"Old"] = L"1";
    profile.removeFails = c.removeFails;
    profile.eraseFails = c.eraseFails;
    profile.writeFailsFor = c.writeFailsFor;
    profile.error = 7;
    EXPECT_EQ(CaptureConfigWriter(profile, encoder).Rewrite(kPath, true, devices, L"1", L"6"), c.result) << c.name;
    EXPECT_EQ(profile.calls, c.calls) << c.name;
  }
  FakeProfile profile;
  profile.writeFailsFor = L"RegUP";
  // A code other than the 7 used above shows that the profile's error is passed on and not a fixed
  // number.
  profile.error = 32;
  EXPECT_EQ(CaptureConfigWriter(profile, encoder).WriteUsage(kPath, L"1", L"6"), ConfigWriteFailure{32});
}

TEST(CaptureConfig, ModifyRewritesOnlyRegUpAndKeepsTheOtherKeys) {
  FakeProfile profile;
  profile.files[kPath][L"Setup"] = {{L"TPMX", L"1"}, {L"Data0", L"kept"}, {L"RegUP", L"old"}};
  CBase64 encoder;
  CaptureConfigWriter(profile, encoder).WriteUsage(kPath, L"1", L"6");
  // No "remove" here: deleting the file first would lose the switch and the devices, which this
  // path does not write again.
  EXPECT_EQ(profile.calls, (std::vector<std::wstring>{L"write RegUP"}));
  EXPECT_EQ(profile.Setup(kPath), (Keys{{L"TPMX", L"1"}, {L"Data0", L"kept"}, {L"RegUP", kEncoded16}}));
}

TEST(CaptureConfig, ValuesOverThirtySixCharactersAreLeftOutNotCut) {
  FakeProfile profile;
  DeviceTable devices;
  // 27 + 1 + 4 + 1 + 4 = 37 characters, one too many. The key number follows the table position,
  // so the next device is still written as Data1 and Data0 is simply absent.
  devices.Add(std::wstring(27, L'n'), L"04F3", L"0001");  // 37 characters
  devices.Add(L"Pad", L"04F3", L"0001");
  CBase64 encoder;
  CaptureConfigWriter writer(profile, encoder);
  // 18 + 1 + 18 = 37, so RegUP is left out too, yet the rewrite goes on and reports success.
  EXPECT_EQ(writer.Rewrite(kPath, true, devices, std::wstring(18, L'p'), std::wstring(18, L'u')),  // 37 characters
            std::nullopt)
      << "a key left out is no failure";
  EXPECT_EQ(profile.Setup(kPath), (Keys{{L"TPMX", L"1"}, {L"Data1", kEncodedPad}}));
  // 17 + 1 + 18 = 36, the longest text that fits; it fills the encoder's full output of 256
  // characters.
  writer.WriteUsage(kPath, std::wstring(17, L'p'), std::wstring(18, L'u'));  // 36 characters
  EXPECT_EQ(profile.Setup(kPath).at(L"RegUP").size(), 256u);
}

}  // namespace
}  // namespace huxel
