// The mode state file "c:\Users\Public\TAVRO\Kor.ini", shared by every user of the machine, and the
// way both its writers (this program and the installer's custom action) open it: the folder by its
// own name without following it, the file relative to that open folder without following its name.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "tray/ports.h"
#include "winui/unique_handle.h"

namespace tessel {

inline constexpr wchar_t kModeFolderPath[] = L"c:\\Users\\Public\\TAVRO";
inline constexpr wchar_t kModeFilePath[] = L"c:\\Users\\Public\\TAVRO\\Kor.ini";

// The folder's own name, never what a junction or link there points to; with `create`, a missing
// folder is made first. Empty on failure, the system's error code then in GetLastError().
winui::unique_file OpenModeFolder(ACCESS_MASK access, bool create);
// Kor.ini inside that folder's handle (not found again by path), never what a link at its name points
// to; disposition as NtCreateFile takes it (FILE_OPEN, FILE_CREATE, FILE_OPEN_IF). Empty on failure,
// the system's error code then in GetLastError().
winui::unique_file OpenModeFileIn(HANDLE folder, ACCESS_MASK access, ULONG disposition);

// What the file system says of an open name: its attributes and its number of names.
struct NameFacts {
  std::uint32_t attributes = 0;
  std::uint32_t links = 0;
};
std::optional<NameFacts> FactsOf(HANDLE handle);

class ModeFile final : public ModeFilePort {
 public:
  void EnsureFolder() override;
  bool ReadFirstLine(std::string& line) override;
  bool Write(std::string_view content) override;
};

}  // namespace tessel
