#include <gtest/gtest.h>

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
  const Verdict refusals[] = {Verdict::RefuseReparsePoint, Verdict::RefuseNotFolder, Verdict::RefuseFolder,
                              Verdict::RefuseSeveralNames};
  std::set<std::string> texts;
  for (const auto refusal : refusals) texts.emplace(DescribeRefusal(refusal));
  EXPECT_EQ(texts.size(), std::size(refusals));
  EXPECT_EQ(texts.count(""), 0U);
  EXPECT_EQ(DescribeRefusal(Verdict::Act), "");
}

struct OpenErrorCase {
  const char* name;
  std::uint32_t error;
  bool readsReadOnly;
};

TEST(ModeFileRules, AFileThatRefusesOnlyTheUpdateIsStillRead) {
  const OpenErrorCase cases[] = {
      {"access denied: the user may not change it", kErrorAccessDenied, true},
      {"sharing violation: another program keeps writers out", kErrorSharingViolation, true},
      {"file not found", 2, false},
      {"path not found", 3, false},
      {"invalid name", 123, false},
      {"not enough resources", 1450, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadsReadOnlyAfterRefusedUpdate(c.error), c.readsReadOnly);
  }
}

struct PresetCase {
  const wchar_t* value;
  ModePreset preset;
  const char* content;
};

TEST(ModeFileRules, InstallerPresetWritesWhatTheProgramWrites) {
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
    EXPECT_EQ(PresetContent(preset), c.content);
  }
}

}  // namespace
}  // namespace tessel
