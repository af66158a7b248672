// The mode state file "c:\Users\Public\TAVRO\Kor.ini", shared by every user of the machine, and the
// way everything that touches it (this program's reads and writes, the installer's custom action)
// opens it: the folder by its own name without following it, the file relative to that open folder
// without following its name, and without waiting on another user's opportunistic lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tray/ports.h"
#include "winui/unique_handle.h"

namespace tessel {

inline constexpr wchar_t kModeFolderPath[] = L"c:\\Users\\Public\\TAVRO";
inline constexpr wchar_t kModeFilePath[] = L"c:\\Users\\Public\\TAVRO\\Kor.ini";
inline constexpr wchar_t kModeFileName[] = L"Kor.ini";

// The folder's own name, never what a junction or link there points to; with `create`, a missing
// folder is made first. Empty on failure, the system's error code then in GetLastError().
winui::unique_file OpenModeFolder(ACCESS_MASK access, bool create);
// Makes the folder with the given security descriptor, only where nothing has its name (then
// ERROR_ALREADY_EXISTS). Empty on failure, the error in GetLastError().
winui::unique_file CreateModeFolder(ACCESS_MASK access, PSECURITY_DESCRIPTOR security);

// A file opened inside the mode folder's handle. The open asks for an opportunistic lock in the same
// step (FILE_OPEN_REQUIRING_OPLOCK): where another program holds one that this open would break, the
// open fails at once with ERROR_CANNOT_BREAK_OPLOCK instead of waiting, perhaps for ever, for that
// program to let go. As the documentation asks, the first request on the handle is for an oplock (a
// shared read oplock, whose break nobody waits for); it is given back when the handle closes.
// Wine 8 grants no oplocks (FSCTL_REQUEST_OPLOCK answers ERROR_NOT_SUPPORTED) and accepts the open's
// option, so only Windows shows the wait this avoids; the handle is then used without an oplock.
class ModeFileHandle {
 public:
  ModeFileHandle() = default;
  ModeFileHandle(ModeFileHandle&&) noexcept = default;
  ModeFileHandle& operator=(ModeFileHandle&&) noexcept = default;
  ModeFileHandle(const ModeFileHandle&) = delete;
  ModeFileHandle& operator=(const ModeFileHandle&) = delete;
  ~ModeFileHandle();

  // `name` relative to `folder`, never what a link at the name points to; disposition as NtCreateFile
  // takes it (FILE_OPEN, FILE_CREATE, FILE_OPEN_IF); `security` for a file it creates (null: inherited).
  // Empty on failure, the system's error code then in GetLastError().
  static ModeFileHandle Open(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG disposition,
                             PSECURITY_DESCRIPTOR security = nullptr);

  explicit operator bool() const noexcept { return m_state != nullptr; }
  HANDLE get() const noexcept;
  // Up to `limit` bytes from the start; nullopt when the read fails.
  std::optional<std::string> ReadStart(std::size_t limit) const;
  // Replaces the whole content; false on failure.
  bool Replace(std::string_view content) const;

 private:
  struct State;
  struct StateDeleter {
    void operator()(State* state) const noexcept;
  };
  explicit ModeFileHandle(std::unique_ptr<State, StateDeleter> state) : m_state(std::move(state)) {}
  std::unique_ptr<State, StateDeleter> m_state;
};

// Kor.ini in the open folder, as above.
inline ModeFileHandle OpenModeFileIn(HANDLE folder, ACCESS_MASK access, ULONG disposition,
                                     PSECURITY_DESCRIPTOR security = nullptr) {
  return ModeFileHandle::Open(folder, kModeFileName, access, disposition, security);
}

// Gives the open name (a file, a folder, or a link's own name) another name in the open folder,
// never replacing what has that name. False on failure, the error then in GetLastError().
bool RenameWithin(HANDLE handle, HANDLE folder, std::wstring_view name);
// Removes the open name (only it: a link's target, another name of the same file stay).
bool RemoveName(HANDLE handle);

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
  std::uint32_t Write(std::string_view content) override;
};

}  // namespace tessel
