/*
 * Puts the simulated notebook into a given state and tells whether it has reached one. The setters
 * work through the registry, the file system and the driver client, and report an error text or an
 * empty string. ReaderWaits works out the reader's state by replaying the driver's log from the
 * last open, while ReaderStopped needs only the counters.
 */
#include "sim/player/win/notebook_state.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>

#include "sim/common/notebook_logs.h"
#include "sim/common/win_process.h"
#include "sim/firmware/sim_settings.h"

namespace scenario::wine {
namespace {

using tessel::testing::kModeFolder;
// How the firmware's namespace fails when it is unreachable (WBEM_E_INVALID_NAMESPACE).
constexpr wchar_t kNamespaceMissing[] = L"0x8004100E";

// The size is in bytes and includes the closing null: the 10 characters of "0x8004100E" take 22
// bytes.
bool SetFirmwareSetting(const wchar_t* name, const std::wstring& value) {
  return ::RegSetKeyValueW(HKEY_CURRENT_USER, tessel::sim::kSettingsKey, name, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

std::string ResetNotebook(tessel::sim::SimDriver& driver) {
  ::DeleteFileW(kModeFile);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, tessel::sim::kSettingsKey);
  driver.Return(tessel::sim::DeviceKind::Plain);
  driver.SetPresent(false, true);
  driver.ClearAll();
  return tessel::testing::InstallFakeBrowser() ? std::string() : "cannot install the stand-in browser";
}

std::string WriteModeFile(const std::optional<std::string>& content) {
  if (!content) {
    // A file or folder that was not there to begin with counts as success, since the wanted state
    // is reached.
    const bool gone = ::DeleteFileW(kModeFile) || ::GetLastError() == ERROR_FILE_NOT_FOUND ||
                      ::GetLastError() == ERROR_PATH_NOT_FOUND;
    return gone ? "" : "cannot remove the mode file";
  }
  ::CreateDirectoryW(kModeFolder, nullptr);
  return tessel::testing::WriteTextFile(kModeFile, *content) ? "" : "cannot write the mode file";
}

std::string SetFirmware(const Action& action) {
  bool ok = true;
  if (action.word == "unreachable") ok = SetFirmwareSetting(tessel::sim::kFailConnectVariable, kNamespaceMissing);
  // Takes back what "refuse" wrote; the result is not looked at, so accepting without an earlier
  // refusal is no error.
  if (action.word == "accept") {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, tessel::sim::kSettingsKey, tessel::sim::kRefuseVariable);
  }
  if (action.word == "refuse") {
    // Instance 0, the firmware's only one.
    std::array<wchar_t, 48> value{};
    // Number 5 gives "0:0x00000005", a refusal without a command; with command 2 the text becomes
    // "0:0x00000005:2".
    std::swprintf(value.data(), value.size(), L"0:0x%08X", action.number);
    std::wstring text = value.data();
    if (action.command) text += L":" + std::to_wstring(*action.command);
    ok = SetFirmwareSetting(tessel::sim::kRefuseVariable, text);
  }
  return ok ? std::string() : "cannot change the firmware's settings";
}

std::string DeviceVanishes(tessel::sim::SimDriver& driver) {
  return driver.Vanish(tessel::sim::DeviceKind::Plain) ? "" : "the device did not vanish";
}

std::string DeviceReturns(tessel::sim::SimDriver& driver) {
  if (!driver.Return(tessel::sim::DeviceKind::Plain)) return "the device did not return";
  // The broadcast waits for each window's answer, at most 5 s apiece, and gives up early on hung
  // ones. Its outcome does not affect the result.
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, 0x0007 /* DBT_DEVNODES_CHANGED */, 0, SMTO_ABORTIFHUNG, 5000,
                        &ignored);
  return {};
}

bool ReaderWaits(const tessel::sim::SimDriver& driver) {
  using tessel::sim::LogEvent;
  const auto log = driver.ReadLog();
  // Searched from the end, so that earlier opens and their requests do not count.
  const auto open =
      std::find_if(log.rbegin(), log.rend(), [](const tessel::sim::LogEntry& e) { return e.event == LogEvent::Open; });
  if (open == log.rend()) return false;
  bool first = true;
  bool modeFirst = false;
  bool waiting = false;
  bool closed = false;
  // base() of a reverse iterator points one past its element: with the open at index 2, the scan
  // starts at index 3.
  for (auto e = open.base(); e != log.end(); ++e) {
    if (e->handle != open->handle) continue;
    if (e->event == LogEvent::Close) closed = true;
    if (e->event != LogEvent::Request) continue;
    // Only the handle's first request decides this; later mode requests do not change it.
    if (first) modeFirst = tessel::sim::RequestName(e->code).starts_with("MODE_");
    first = false;
    if (e->code == HXS_IOCTL_GET_STATUS && !e->ended) waiting = true;
  }
  return modeFirst && waiting && !closed;
}

bool ReaderStopped(const tessel::sim::SimDriver& driver) {
  const auto counters = driver.GetCounters();
  // Both device slots must be free of handles. Counters that cannot be read count as not stopped.
  return counters && counters->openHandles[0] == 0 && counters->openHandles[1] == 0 && counters->pendingRequests == 0;
}

std::string CheckFile(const std::wstring& path, const std::string& name, const std::optional<std::string>& content) {
  const bool exists = ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  // No content means the file must be absent; an empty string still requires it to exist.
  if (!content) return exists ? name + " exists" : "";
  if (!exists) return name + " is missing";
  const std::string found = tessel::testing::ReadTextFile(path);
  return found == *content ? "" : name + " reads \"" + found + "\"";
}

}  // namespace scenario::wine
