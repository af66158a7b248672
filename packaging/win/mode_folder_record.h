// What the mode folder's action changed in this installation, kept for its rollback and commit
// actions (which run in other calls and learn nothing else from it): under HKLM, written before each
// change is made known as done, removed when the installation ends either way.
#pragma once

#include <optional>
#include <string>

namespace tessel {

// The name under which a Kor.ini found in the folder waits until the installation ends: put back by a
// rollback, removed by the commit.
inline constexpr wchar_t kSetAsideName[] = L"Kor.ini.before-installation";

struct ModeFolderRecord {
  bool folderMade = false;        // the action made the folder
  std::wstring folderDescriptor;  // the found folder's descriptor before the action set its own; empty: untouched
  bool fileSetAside = false;      // a Kor.ini found there now has the name kSetAsideName
  bool fileMade = false;          // the action made the Kor.ini that now has the name
};

// False when it could not be written: then nothing may be changed that a rollback would not find.
bool SaveRecord(const ModeFolderRecord& record);
std::optional<ModeFolderRecord> LoadRecord();
void RemoveRecord();

}  // namespace tessel
