/*
 * Turns raw policy values into settings in force, with one note for each value that is set,
 * telling whether it was applied and why not. A refused value leaves its setting at the default
 * that a fresh reading starts with, and does not stop the others from being read. Comparing two
 * snapshots reuses the same reading, so a changed value is described in the same words as at
 * first. The enforced mode then takes precedence over the saved one.
 */
#include "tray/policy.h"

namespace tessel {
namespace {

std::string Narrow(const wchar_t* name) {
  std::string out;
  for (; *name != L'\0'; ++name) out += static_cast<char>(*name);  // the value names are ASCII
  return out;
}

// The text of an address for a note: its characters above 0x7F as '?', so a note stays ASCII.
std::string Printable(const std::wstring& text) {
  // Control characters become '?' as well, so a line break in the value cannot split the note.
  std::string out;
  for (const wchar_t c : text) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return out;
}

constexpr std::uint32_t kErrorAccessDenied = 5;  // ERROR_ACCESS_DENIED

const char* ModeText(FunctionMode mode) {
  return mode == FunctionMode::Special ? "Special function mode" : "Standard F1-F12 mode";
}

// A 0-or-1 DWORD; otherwise why not.
std::optional<bool> ReadSwitch(const PolicyValue& value, std::string& why) {
  // `why` is written only on refusal. Callers pass their note's detail, so the reason is already
  // in place when nullopt comes back: 2 gives "2 is not 0 or 1".
  if (value.kind != PolicyValue::Kind::Dword) {
    why = "not a REG_DWORD value";
    return std::nullopt;
  }
  if (value.number > 1) {
    why = std::to_string(value.number) + " is not 0 or 1";
    return std::nullopt;
  }
  return value.number == 1;
}

void ReadFnKeyMode(const PolicyValue& value, PolicyReading& reading) {
  PolicyNote note{Narrow(kPolicyFnKeyMode), false, {}};
  if (const auto special = ReadSwitch(value, note.detail)) {
    reading.policy.enforcedMode = *special ? FunctionMode::Special : FunctionMode::Standard;
    note.applied = true;
    note.detail = ModeText(*reading.policy.enforcedMode);
  }
  reading.notes.push_back(std::move(note));
}

void ReadShowFirmwareErrors(const PolicyValue& value, PolicyReading& reading) {
  PolicyNote note{Narrow(kPolicyShowFirmwareErrors), false, {}};
  if (const auto show = ReadSwitch(value, note.detail)) {
    reading.policy.showFirmwareErrors = *show;
    note.applied = true;
    note.detail = *show ? "firmware failures shown in message boxes" : "firmware failures only in the event log";
  }
  reading.notes.push_back(std::move(note));
}

void ReadSupportUrl(const PolicyValue& value, PolicyReading& reading) {
  PolicyNote note{Narrow(kPolicySupportUrl), false, {}};
  if (value.kind != PolicyValue::Kind::String) {
    note.detail = "not a REG_SZ value";
  } else if (value.text.empty()) {
    note.detail = "the address is empty";
  } else if (value.text.size() > kMaxSupportUrlLength) {
    // An address of exactly the maximum length is still accepted.
    note.detail = "the address is longer than " + std::to_string(kMaxSupportUrlLength) + " characters";
  } else {
    // The setting keeps the address unaltered; only the note gets the '?' replacements.
    reading.policy.supportUrl = value.text;
    note.applied = true;
    note.detail = Printable(value.text);
  }
  reading.notes.push_back(std::move(note));
}

}  // namespace

PolicyReading ReadPolicy(const PolicyValues& values) {
  PolicyReading reading;
  if (values.fnKeyMode.kind != PolicyValue::Kind::Missing) ReadFnKeyMode(values.fnKeyMode, reading);
  if (values.showFirmwareErrors.kind != PolicyValue::Kind::Missing) {
    ReadShowFirmwareErrors(values.showFirmwareErrors, reading);
  }
  if (values.supportUrl.kind != PolicyValue::Kind::Missing) ReadSupportUrl(values.supportUrl, reading);
  return reading;
}

std::vector<PolicyNote> ChangedNotes(const PolicyValues& before, const PolicyValues& now) {
  std::vector<PolicyNote> notes;
  const auto compare = [&](PolicyValue PolicyValues::*value, const wchar_t* name) {
    const PolicyValue& was = before.*value;
    const PolicyValue& is = now.*value;
    if (was == is) return;
    if (is.kind == PolicyValue::Kind::Missing) {
      // Removal is noted here because ReadPolicy passes over a Missing value without a note.
      notes.push_back({Narrow(name), true, "no longer set"});
      return;
    }
    // Only the changed value is copied in, and the others must default to Missing: a new address
    // beside an unchanged mode then yields one note, not two.
    PolicyValues changed;
    changed.*value = is;
    for (auto& note : ReadPolicy(changed).notes) notes.push_back(std::move(note));
  };
  compare(&PolicyValues::fnKeyMode, kPolicyFnKeyMode);
  compare(&PolicyValues::showFirmwareErrors, kPolicyShowFirmwareErrors);
  compare(&PolicyValues::supportUrl, kPolicySupportUrl);
  return notes;
}

PolicyNote UnreadableKeyNote(std::uint32_t error) {
  // The parenthesis stays open until the return, so that error 5 reads "(error 5, access denied)".
  std::string why = "the key cannot be read (error " + std::to_string(error);
  if (error == kErrorAccessDenied) why += ", access denied";
  return {"HKLM\\" + Narrow(kPolicyKey), false, why + "); the settings in force stay as they were"};
}

const char* ModeSourceName(ModeSource source) {
  switch (source) {
    case ModeSource::File:
      return "file";
    case ModeSource::Policy:
      return "policy";
    case ModeSource::None:
      break;
  }
  return "none";
}

ModeChoice ChooseMode(const Policy& policy, std::optional<FunctionMode> saved) {
  // With neither a policy nor a saved mode, the caller gets a default ModeChoice and must cope
  // with that.
  if (policy.enforcedMode) return {policy.enforcedMode, ModeSource::Policy};
  if (saved) return {saved, ModeSource::File};
  return {};
}

}  // namespace tessel
