// What the administrator's values decide, and which mode applies from which source.
#include "tray/policy.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

using Kind = PolicyValue::Kind;

PolicyValue Dword(std::uint32_t number) { return {Kind::Dword, number, {}}; }
PolicyValue String(std::wstring text) { return {Kind::String, 0, std::move(text)}; }
// Stands for a value that is not set: it leaves its setting at the default and produces no note.
const PolicyValue kMissing{};
// A registry type that is neither a number nor a string, so the type check has to reject it
// whatever the number says.
const PolicyValue kBinary{Kind::Other, 0, {}};

// This helper and the two after it change one field of a default Policy, so a comparison with the
// result also proves that the other settings stayed at their defaults.
Policy Enforcing(FunctionMode mode) {
  Policy policy;
  policy.enforcedMode = mode;
  return policy;
}
Policy WithoutBoxes() {
  Policy policy;
  policy.showFirmwareErrors = false;
  return policy;
}
Policy Addressing(std::wstring address) {
  Policy policy;
  policy.supportUrl = std::move(address);
  return policy;
}

TEST(Policy, EachValueIsAppliedOrIgnoredWithWhy) {
  // The limit is inclusive: this address of exactly kMaxSupportUrlLength characters is applied,
  // and the same text with one more character is ignored as a whole, not cut.
  const std::wstring longest(kMaxSupportUrlLength, L'a');
  struct Case {
    const char* name;
    // Filled by position in the cases: the mode, the switch for firmware boxes, then the support
    // address.
    PolicyValues values;
    Policy policy;
    // One note for each value that is set, in the order of the values: its name, whether it was
    // applied, and the setting or the reason it was ignored. Characters beyond ASCII become
    // question marks in the note, while the policy keeps the address unchanged.
    std::vector<PolicyNote> notes;
  };
  // An empty Policy is expected both when a value is ignored and when it asks for the default, as
  // Dword(1) does for the boxes; there the note alone tells the two apart.
  const std::vector<Case> cases{
      {"nothing set: users choose", {}, {}, {}},
      {"special enforced",
       {Dword(1), kMissing, kMissing},
       Enforcing(FunctionMode::Special),
       {{"FnKeyMode", true, "Special function mode"}}},
      {"standard enforced",
       {Dword(0), kMissing, kMissing},
       Enforcing(FunctionMode::Standard),
       {{"FnKeyMode", true, "Standard F1-F12 mode"}}},
      {"mode out of range", {Dword(2), kMissing, kMissing}, {}, {{"FnKeyMode", false, "2 is not 0 or 1"}}},
      {"mode as a string", {String(L"1"), kMissing, kMissing}, {}, {{"FnKeyMode", false, "not a REG_DWORD value"}}},
      {"mode as binary", {kBinary, kMissing, kMissing}, {}, {{"FnKeyMode", false, "not a REG_DWORD value"}}},
      {"no firmware boxes",
       {kMissing, Dword(0), kMissing},
       WithoutBoxes(),
       {{"ShowFirmwareErrors", true, "firmware failures only in the event log"}}},
      {"firmware boxes",
       {kMissing, Dword(1), kMissing},
       {},
       {{"ShowFirmwareErrors", true, "firmware failures shown in message boxes"}}},
      {"boxes switch out of range",
       {kMissing, Dword(0xFFFFFFFF), kMissing},
       {},
       {{"ShowFirmwareErrors", false, "4294967295 is not 0 or 1"}}},
      {"an address",
       {kMissing, kMissing, String(L"https://help.example/V_SKU?s=V_SER")},
       Addressing(L"https://help.example/V_SKU?s=V_SER"),
       {{"SupportUrl", true, "https://help.example/V_SKU?s=V_SER"}}},
      {"the longest address",
       {kMissing, kMissing, String(longest)},
       Addressing(longest),
       {{"SupportUrl", true, std::string(kMaxSupportUrlLength, 'a')}}},
      {"an address beyond ASCII: applied as it is, its note ASCII",
       {kMissing, kMissing, String(L"https://aide.example/caf\u00e9/\u4e2d?m=V_SKU")},
       Addressing(L"https://aide.example/caf\u00e9/\u4e2d?m=V_SKU"),
       {{"SupportUrl", true, "https://aide.example/caf?/??m=V_SKU"}}},
      {"an address over the limit",
       {kMissing, kMissing, String(longest + L"b")},
       {},
       {{"SupportUrl", false, "the address is longer than 259 characters"}}},
      {"an empty address", {kMissing, kMissing, String(L"")}, {}, {{"SupportUrl", false, "the address is empty"}}},
      {"an address as a number", {kMissing, kMissing, Dword(1)}, {}, {{"SupportUrl", false, "not a REG_SZ value"}}},
      {"a bad value does not spoil the good ones",
       {Dword(0), Dword(5), String(L"https://x.example/")},
       [] {
         // The 5 for the boxes is ignored, so showFirmwareErrors keeps its default while the mode
         // and the address on either side of it still apply.
         Policy p = Enforcing(FunctionMode::Standard);
         p.supportUrl = L"https://x.example/";
         return p;
       }(),
       {{"FnKeyMode", true, "Standard F1-F12 mode"},
        {"ShowFirmwareErrors", false, "5 is not 0 or 1"},
        {"SupportUrl", true, "https://x.example/"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One reading gives both results, and both are compared: a rejected value must leave the
    // policy alone and also say why.
    const PolicyReading reading = ReadPolicy(c.values);
    EXPECT_EQ(reading.policy, c.policy);
    EXPECT_EQ(reading.notes, c.notes);
  }
}

// Policy x saved file: the mode applied and where it came from. The file's choice is never lost to a
// policy: it applies again when the policy goes.
TEST(Policy, EnforcedModeWinsOverTheSavedOne) {
  using M = FunctionMode;
  struct Case {
    // Empty when no policy enforces a mode, and then the saved mode decides.
    std::optional<M> enforced;
    std::optional<M> saved;  // none: the file could be neither read nor repaired
    ModeChoice expected;
  };
  // The source is checked along with the mode: when policy and file both say standard, the choice
  // still counts as the policy's. With neither there is no mode at all and the source is None, so
  // ChooseMode makes up no default of its own.
  const Case cases[] = {
      {std::nullopt, M::Special, {M::Special, ModeSource::File}},
      {std::nullopt, M::Standard, {M::Standard, ModeSource::File}},
      {std::nullopt, std::nullopt, {std::nullopt, ModeSource::None}},
      {M::Special, M::Standard, {M::Special, ModeSource::Policy}},
      {M::Standard, M::Special, {M::Standard, ModeSource::Policy}},
      {M::Standard, M::Standard, {M::Standard, ModeSource::Policy}},
      {M::Special, std::nullopt, {M::Special, ModeSource::Policy}},
  };
  for (const Case& c : cases) {
    Policy policy;
    policy.enforcedMode = c.enforced;
    EXPECT_EQ(ChooseMode(policy, c.saved), c.expected);
  }
}

// A refresh reports what changed only: set, changed, made invalid, or removed.
TEST(Policy, RefreshReportsOnlyTheValuesThatChanged) {
  // The starting point has a mode and an address but leaves the boxes unset, so the steps below
  // can change, remove and add a value.
  const PolicyValues before{Dword(1), kMissing, String(L"https://a.example/")};
  EXPECT_TRUE(ChangedNotes(before, before).empty());
  // The mode goes from 1 to 0 and gets the same note as in a first reading; the address is set but
  // equal, so it is not mentioned.
  EXPECT_EQ(ChangedNotes(before, {Dword(0), kMissing, String(L"https://a.example/")}),
            (std::vector<PolicyNote>{{"FnKeyMode", true, "Standard F1-F12 mode"}}));
  // Removing a value counts as applied, with its own text, whereas the newly set 7 is reported as
  // ignored. The notes keep the order of the values.
  EXPECT_EQ(ChangedNotes(before, {kMissing, Dword(7), String(L"https://a.example/")}),
            (std::vector<PolicyNote>{{"FnKeyMode", true, "no longer set"},
                                     {"ShowFirmwareErrors", false, "7 is not 0 or 1"}}));
  // Compared with nothing set, both values in before count as changed, so the result must equal
  // the notes of a plain reading.
  EXPECT_EQ(ChangedNotes({}, before), ReadPolicy(before).notes) << "the first reading reports every value set";
}

}  // namespace
}  // namespace tessel
