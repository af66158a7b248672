#include "tray/mode_file_rules.h"

namespace tessel {

Verdict JudgeModeFolder(std::uint32_t attributes) {
  // A junction is a directory too: the reparse point is what matters.
  if ((attributes & kAttributeReparsePoint) != 0) return Verdict::RefuseReparsePoint;
  if ((attributes & kAttributeDirectory) == 0) return Verdict::RefuseNotFolder;
  return Verdict::Act;
}

Verdict JudgeModeFile(std::uint32_t attributes, std::uint32_t links) {
  if ((attributes & kAttributeReparsePoint) != 0) return Verdict::RefuseReparsePoint;
  if ((attributes & kAttributeDirectory) != 0) return Verdict::RefuseFolder;
  // Zero names is a file on its way out; two or more, a second name elsewhere shares our write.
  if (links != 1) return Verdict::RefuseSeveralNames;
  return Verdict::Act;
}

std::string_view DescribeRefusal(Verdict verdict) {
  switch (verdict) {
    case Verdict::RefuseReparsePoint:
      return "is a junction or a link";
    case Verdict::RefuseNotFolder:
      return "is not a folder";
    case Verdict::RefuseFolder:
      return "is a folder";
    case Verdict::RefuseSeveralNames:
      return "has more than one name (a hard link)";
    case Verdict::Act:
      break;
  }
  return "";
}

std::string_view DescribeOpenFailure(std::uint32_t systemError) {
  switch (systemError) {
    case kErrorCannotBreakOplock:
      return "another program holds it with an opportunistic lock";
    case kErrorSharingViolation:
      return "another program has it open and shares it with nobody";
    default:
      return "";
  }
}

std::string FirstLineOf(std::string_view bytes) {
  constexpr std::size_t kMostCharacters = 15;
  std::string line;
  for (std::size_t i = 0; i < bytes.size() && line.size() < kMostCharacters; ++i) {
    const char c = bytes[i];
    if (c == '\x1A') break;
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;  // CR LF reads as LF
    line += c;
    if (c == '\n') break;
  }
  return line;
}

ModePreset PresetFromProperty(std::wstring_view value) {
  // Exactly as the launch condition compares: lower case, nothing around it.
  if (value.empty()) return ModePreset::None;
  if (value == L"special") return ModePreset::Special;
  if (value == L"standard") return ModePreset::Standard;
  return ModePreset::Invalid;
}

std::string_view PresetContent(ModePreset preset) {
  switch (preset) {
    case ModePreset::Special:
      return "mode=1";
    case ModePreset::Standard:
      return "mode=0";
    case ModePreset::None:
    case ModePreset::Invalid:
      break;
  }
  return "";
}

}  // namespace tessel

namespace tessel {

std::string_view InstalledModeContent(const std::optional<std::string>& found, ModePreset preset) {
  // The same test as the program's read: the sixth character, whatever the first five are.
  if (found && found->size() >= 6 && ((*found)[5] == '0' || (*found)[5] == '1')) {
    return (*found)[5] == '1' ? PresetContent(ModePreset::Special) : PresetContent(ModePreset::Standard);
  }
  if (const auto content = PresetContent(preset); !content.empty()) return content;
  return PresetContent(ModePreset::Special);
}

}  // namespace tessel
