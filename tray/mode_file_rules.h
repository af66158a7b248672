// What the mode state file's two writers decide before they touch the shared folder and file: the
// program, writing as the user, and the installer's custom action, writing as SYSTEM. C:\Users\Public
// lets users create things, so a junction, a symbolic link or a hard link can wait at either name;
// following one would carry a write (or the installer's rights) to somebody else's file or folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessel {

// The attributes and the error the rules look at, as the platform numbers them (tray/win checks them).
inline constexpr std::uint32_t kAttributeDirectory = 0x10;      // FILE_ATTRIBUTE_DIRECTORY
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
inline constexpr std::uint32_t kErrorSharingViolation = 32;     // ERROR_SHARING_VIOLATION
inline constexpr std::uint32_t kErrorCannotBreakOplock = 802;   // ERROR_CANNOT_BREAK_OPLOCK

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

// Words for the installer's log: why the file could not be opened, for the errors an administrator can
// act on; empty for others. ERROR_CANNOT_BREAK_OPLOCK: every open of the file asks that it wait on no
// other program's opportunistic lock, and fails at once instead (so a user's program cannot stall
// another user's start or the installer, which holds the installations' lock while it waits).
std::string_view DescribeOpenFailure(std::uint32_t systemError);

// How many bytes of the file are read: enough for a first line of 15 characters, as the C runtime's
// fgets reads it into 16 bytes, even when a carriage return comes before its line feed.
inline constexpr std::size_t kFirstLineBytes = 32;
// The first line of the file's first bytes as fgets reads it from a file opened in text mode: at most
// 15 characters, ending after the first line feed, a carriage return before it dropped, and ending
// before a Ctrl+Z (which text mode reads as the end of the file).
std::string FirstLineOf(std::string_view bytes);

// The installer's FNMODE property: nothing, one of the two modes, or a value the launch condition
// should have stopped (which then presets nothing).
enum class ModePreset { None, Special, Standard, Invalid };
ModePreset PresetFromProperty(std::wstring_view value);
// What the preset writes, byte for byte as Tessel.exe writes the file: six ASCII bytes, no line end;
// empty for no preset.
std::string_view PresetContent(ModePreset preset);
// What the installer writes into the Kor.ini it makes. A valid first line found there (the users' last
// choice, or an earlier preset) keeps its mode; else the preset; else what the program writes at its
// first start when it finds no valid file, "mode=1". `found` is the first line of a plain file found
// at the name, nullopt when there was none (or something that is no plain file).
std::string_view InstalledModeContent(const std::optional<std::string>& found, ModePreset preset);

// The rights on the mode folder and its files, in the security descriptor language. Owner and group
// are the system's, the list of entries is protected (nothing inherited from C:\Users\Public), and
// interactive users (IU) get no right to delete, rename or change rights: nobody but administrators
// can take the folder or the file away from the others or put something else in their place.
// Interactive users on the folder itself (no inheritance): list it, add a file, pass through it, read
// its attributes, synchronize.
inline constexpr std::uint32_t kUsersFolderRights = 0x1000A3;
// Interactive users on files in it (object-inherit, inherit-only): read and write data, read and
// write attributes, synchronize. Neither appending nor extended attributes are needed.
inline constexpr std::uint32_t kUsersFileRights = 0x100183;
inline constexpr wchar_t kModeFolderSecurity[] =
    L"O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1000a3;;;IU)(A;OIIO;0x100183;;;IU)";
// Kor.ini itself, whether the action made it or found it: the same entries, its own and protected.
inline constexpr wchar_t kModeFileSecurity[] = L"O:BAG:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x100183;;;IU)";

}  // namespace tessel
