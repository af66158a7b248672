// What an administrator sets through Group Policy, and what it decides: which mode applies and from
// where, whether firmware failures show a message box, which support address hot key 1 opens. The
// template that writes these values is packaging/policies/Tessel.admx; a package test checks that it
// names the key and values below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/firmware_commands.h"

namespace tessel {

// Under HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\TAVRO\\Tessel";
// REG_DWORD: 1 enforces special function mode, 0 standard F1-F12 mode (the digits of Kor.ini).
inline constexpr wchar_t kPolicyFnKeyMode[] = L"FnKeyMode";
// REG_DWORD: 0 keeps firmware failures out of message boxes (they still reach the diagnostic sinks).
inline constexpr wchar_t kPolicyShowFirmwareErrors[] = L"ShowFirmwareErrors";
// REG_SZ: the support address, in place of FnKeyConfig.ini's F1_URL, with the same placeholders.
inline constexpr wchar_t kPolicySupportUrl[] = L"SupportUrl";
// The longest address F1_URL can hold, and so the longest a policy may set.
inline constexpr std::size_t kMaxSupportUrlLength = 259;

// One registry value as read.
struct PolicyValue {
  enum class Kind { Missing, Dword, String, Other };
  Kind kind = Kind::Missing;
  std::uint32_t number = 0;
  std::wstring text;
  bool operator==(const PolicyValue&) const = default;
};

struct PolicyValues {
  PolicyValue fnKeyMode;
  PolicyValue showFirmwareErrors;
  PolicyValue supportUrl;
  // The key is there but could not be read (access denied, for one): the system's error code. The
  // values then say nothing, and the settings in force stay as they were: an unreadable key is not
  // "not configured", or a refresh would silently give an enforced mode back to the users.
  std::optional<std::uint32_t> keyError = std::nullopt;
  bool operator==(const PolicyValues&) const = default;
};

// The settings in force: what is not set, or set wrongly, leaves the user's or the file's choice.
struct Policy {
  std::optional<FunctionMode> enforcedMode;
  bool showFirmwareErrors = true;
  std::optional<std::wstring> supportUrl;
  bool operator==(const Policy&) const = default;
};

// What became of one value that is set: applied with what it sets, or ignored with why.
struct PolicyNote {
  std::string name;
  bool applied = false;
  std::string detail;
  bool operator==(const PolicyNote&) const = default;
};

struct PolicyReading {
  Policy policy;
  std::vector<PolicyNote> notes;  // one per value that is set, in the order of PolicyValues
};

PolicyReading ReadPolicy(const PolicyValues& values);

// The notes of `now` whose value differs from `before`: a refresh reports only what changed.
std::vector<PolicyNote> ChangedNotes(const PolicyValues& before, const PolicyValues& now);

// The note of a key that could not be read with `error`: the whole key is ignored, and why.
PolicyNote UnreadableKeyNote(std::uint32_t error);

// Group Policy announces a refresh with WM_SETTINGCHANGE naming this area.
inline bool IsPolicyRefresh(std::wstring_view area) { return area == L"Policy"; }

enum class ModeSource { None, File, Policy };
// The menu text of a source, for the start event.
const char* ModeSourceName(ModeSource source);

struct ModeChoice {
  std::optional<FunctionMode> mode;  // none: nothing can be applied
  ModeSource source = ModeSource::None;
  bool operator==(const ModeChoice&) const = default;
};

// An enforced mode wins over the saved one, which the policy leaves in the file: when the policy goes,
// the user's choice applies again.
ModeChoice ChooseMode(const Policy& policy, std::optional<FunctionMode> saved);

}  // namespace tessel
