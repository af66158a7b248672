/*
 * Checks the rules around the mode file as plain functions over attribute bits, link counts, bytes
 * and property texts, with no file system involved. Folder and file are judged into a Verdict,
 * which DescribeRefusal turns into words. The content to install depends on the line found in the
 * file and on a preset: a valid saved mode wins, then the preset, then special mode. The tables
 * run under SCOPED_TRACE, so a failure tells which row it belongs to.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "tray/mode_file_rules.h"

namespace tessel {
namespace {

constexpr std::uint32_t kReadOnly = 0x1;       // FILE_ATTRIBUTE_READONLY
constexpr std::uint32_t kArchive = 0x20;       // FILE_ATTRIBUTE_ARCHIVE
constexpr std::uint32_t kNormal = 0x80;        // FILE_ATTRIBUTE_NORMAL
constexpr std::uint32_t kNotIndexed = 0x2000;  // FILE_ATTRIBUTE_NOT_CONTENT_INDEXED
constexpr std::uint32_t kJunction = kAttributeDirectory | kAttributeReparsePoint;

struct FolderCase {
  const char* name;
  std::uint32_t attributes;
  Verdict expected;
};

// The reparse bit outranks the directory bit both ways: a junction is refused though it carries
// the directory bit, and a file link is refused as a reparse point, not as something other than a
// folder.
TEST(ModeFileRules, OnlyARealFolderIsActedOn) {
  const FolderCase cases[] = {
      {"a folder", kAttributeDirectory, Verdict::Act},
      {"a folder with other attributes", kAttributeDirectory | kNotIndexed | kReadOnly, Verdict::Act},
      {"a junction", kJunction, Verdict::RefuseReparsePoint},
      {"a directory symbolic link", kJunction | kNotIndexed, Verdict::RefuseReparsePoint},
      {"a file symbolic link", kAttributeReparsePoint | kArchive, Verdict::RefuseReparsePoint},
      {"a file", kArchive, Verdict::RefuseNotFolder},
      {"a file with no other attribute", kNormal, Verdict::RefuseNotFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeModeFolder(c.attributes), c.expected);
  }
}

struct FileCase {
  const char* name;
  std::uint32_t attributes;
  std::uint32_t links;
  Verdict expected;
};

// Exactly one link passes; 0 is refused like 2 or 7. The reparse bit is decided first: the link
// with two names gives RefuseReparsePoint rather than RefuseSeveralNames, and the junction gives
// it rather than RefuseFolder.
TEST(ModeFileRules, OnlyAPlainFileWithOneNameIsActedOn) {
  const FileCase cases[] = {
      {"a file", kArchive, 1, Verdict::Act},
      {"a file with no other attribute", kNormal, 1, Verdict::Act},
      {"a read-only file (the open decides)", kArchive | kReadOnly, 1, Verdict::Act},
      {"a hard link", kArchive, 2, Verdict::RefuseSeveralNames},
      {"a file with many names", kNormal, 7, Verdict::RefuseSeveralNames},
      {"a file with no name left", kArchive, 0, Verdict::RefuseSeveralNames},
      {"a file symbolic link", kAttributeReparsePoint | kArchive, 1, Verdict::RefuseReparsePoint},
      {"a symbolic link with two names", kAttributeReparsePoint | kArchive, 2, Verdict::RefuseReparsePoint},
      {"a junction", kJunction, 1, Verdict::RefuseReparsePoint},
      {"a folder", kAttributeDirectory, 1, Verdict::RefuseFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeModeFile(c.attributes, c.links), c.expected);
  }
}

TEST(ModeFileRules, EveryRefusalIsDescribedInItsOwnWords) {
  // This list is kept by hand: a new refusal in Verdict is tested only once it is added here.
  const Verdict refusals[] = {Verdict::RefuseReparsePoint, Verdict::RefuseNotFolder, Verdict::RefuseFolder,
                              Verdict::RefuseSeveralNames};
  std::set<std::string> texts;
  for (const auto refusal : refusals) texts.emplace(DescribeRefusal(refusal));
  // A set drops duplicates, so equal sizes mean that no two refusals share a text.
  EXPECT_EQ(texts.size(), std::size(refusals));
  EXPECT_EQ(texts.count(""), 0U);
  EXPECT_EQ(DescribeRefusal(Verdict::Act), "");
}

TEST(ModeFileRules, TheInstallersLogSaysWhenAnotherProgramKeepsTheFile) {
  EXPECT_EQ(DescribeOpenFailure(kErrorCannotBreakOplock), "another program holds it with an opportunistic lock");
  EXPECT_EQ(DescribeOpenFailure(kErrorSharingViolation), "another program has it open and shares it with nobody");
  for (const std::uint32_t other : {0U, 2U, 3U, 5U, 87U}) EXPECT_EQ(DescribeOpenFailure(other), "") << other;
}

struct FirstLineCase {
  const char* name;
  std::string bytes;
  std::string line;
};

// What the C runtime's fgets gave from a file opened in text mode into 16 bytes.
TEST(ModeFileRules, FirstLineIsReadAsTextModeFgetsReadsIt) {
  // An octal escape takes at most three digits, so the last row holds a zero byte followed by the
  // character 1; the explicit length 7 keeps std::string from stopping at that zero.
  const FirstLineCase cases[] = {
      {"the program's own content", "mode=1", "mode=1"},
      {"an empty file", "", ""},
      {"a line end", "mode=0\nmore", "mode=0\n"},
      {"a Windows line end", "mode=0\r\nmore", "mode=0\n"},
      {"a carriage return alone stays", "mo\rde=1", "mo\rde=1"},
      {"a carriage return at the end of what was read stays", "mode=1\r", "mode=1\r"},
      {"Ctrl+Z ends the file", "mod\x1A=1", "mod"},
      {"at most 15 characters", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmno"},
      {"a line of CR LF alone", "\r\n", "\n"},
      {"15 characters counted after CR LF became LF", "abcdefghijklmn\r\nx", "abcdefghijklmn\n"},
      {"a zero byte is a character", std::string("mode=\0001", 7), std::string("mode=\0001", 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstLineOf(c.bytes), c.line);
  }
  // The bytes read are enough for the longest line fgets gives.
  EXPECT_GE(kFirstLineBytes, 17U);
}

// An empty optional means nothing was found, while an empty string is a file without content; both
// fall through to the preset.
struct InstalledContentCase {
  const char* name;
  std::optional<std::string> found;
  ModePreset preset;
  const char* content;
};

TEST(ModeFileRules, InstallerKeepsAValidModeElseWritesThePresetElseSpecialMode) {
  // The sixth character, index 5, decides: xxxxx0 with a line end counts as standard mode, and the
  // result is mode=0, not the bytes found. In mode=7 that character is neither 0 nor 1, and mode
  // has only four characters, so both take the preset.
  const InstalledContentCase cases[] = {
      {"nothing found, no preset: as the program's first start", std::nullopt, ModePreset::None, "mode=1"},
      {"nothing found, standard preset", std::nullopt, ModePreset::Standard, "mode=0"},
      {"nothing found, special preset", std::nullopt, ModePreset::Special, "mode=1"},
      {"a saved standard mode outlives a special preset", "mode=0", ModePreset::Special, "mode=0"},
      {"a saved special mode outlives a standard preset", "mode=1", ModePreset::Standard, "mode=1"},
      {"only the sixth character counts", "xxxxx0\n", ModePreset::None, "mode=0"},
      {"an invalid file takes the preset", "mode=7", ModePreset::Standard, "mode=0"},
      {"a short file takes the preset", "mode", ModePreset::Standard, "mode=0"},
      {"an empty file without preset", "", ModePreset::None, "mode=1"},
      {"an invalid preset presets nothing", "", ModePreset::Invalid, "mode=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InstalledModeContent(c.found, c.preset), c.content);
  }
}

struct PresetCase {
  const wchar_t* value;
  ModePreset preset;
  const char* content;
};

TEST(ModeFileRules, InstallerPresetWritesWhatTheProgramWrites) {
  // The property is compared whole and with case, without trimming, so one extra space makes it
  // Invalid. An empty property is None instead.
  const PresetCase cases[] = {
      {L"", ModePreset::None, ""},
      {L"special", ModePreset::Special, "mode=1"},
      {L"standard", ModePreset::Standard, "mode=0"},
      {L"Special", ModePreset::Invalid, ""},
      {L"STANDARD", ModePreset::Invalid, ""},
      {L"fast", ModePreset::Invalid, ""},
      {L" special", ModePreset::Invalid, ""},
      {L"standard ", ModePreset::Invalid, ""},
      {L"specialstandard", ModePreset::Invalid, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.value)));
    const ModePreset preset = PresetFromProperty(c.value);
    EXPECT_EQ(preset, c.preset);
    // None and Invalid have no content of their own; it is InstalledModeContent that falls back to
    // mode=1 for them.
    EXPECT_EQ(PresetContent(preset), c.content);
  }
}

}  // namespace
}  // namespace tessel
