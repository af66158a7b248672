// What the mode state file's two writers decide before they touch the shared folder and file: the
// program, writing as the user, and the installer's custom action, writing as SYSTEM. C:\Users\Public
// lets users create things, so a junction, a symbolic link or a hard link can wait at either name;
// following one would carry a write (or the installer's rights) to somebody else's file or folder.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessel {

// The attributes and errors the rules look at, as the platform numbers them (tray/win checks them).
inline constexpr std::uint32_t kAttributeDirectory = 0x10;      // FILE_ATTRIBUTE_DIRECTORY
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
inline constexpr std::uint32_t kErrorAccessDenied = 5;          // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kErrorSharingViolation = 32;     // ERROR_SHARING_VIOLATION

enum class Verdict {
  Act,
  RefuseReparsePoint,  // a junction, a symbolic link or another reparse point: it leads elsewhere
  RefuseNotFolder,     // the folder's name holds something else
  RefuseFolder,        // the file's name holds a folder
  RefuseSeveralNames,  // a file with more than one name: a hard link to a file somewhere else
};

// The folder c:\Users\Public\TAVRO, as its own name was opened (without following it).
Verdict JudgeModeFolder(std::uint32_t attributes);
// Kor.ini, opened inside a folder that passed, without following its name.
Verdict JudgeModeFile(std::uint32_t attributes, std::uint32_t links);
// Words for the installer's log: what was found at the name.
std::string_view DescribeRefusal(Verdict verdict);

// When the file cannot be opened for update, whether it is still read, read-only: it exists and only
// the update was refused (the user may not change it, or another program holds it against writers),
// so what it says still counts. Any other failure counts as no file.
bool ReadsReadOnlyAfterRefusedUpdate(std::uint32_t systemError);

// The installer's FNMODE property: nothing, one of the two modes, or a value the launch condition
// should have stopped (which then presets nothing).
enum class ModePreset { None, Special, Standard, Invalid };
ModePreset PresetFromProperty(std::wstring_view value);
// What the preset writes, byte for byte as Tessel.exe writes the file: six ASCII bytes, no line end;
// empty for no preset.
std::string_view PresetContent(ModePreset preset);

}  // namespace tessel
