// The Group Policy values as the program reads them from the registry: each kind of value a policy
// editor, a script or a mistake can leave there.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tray/win/policy_reader.h"

namespace tessel::testing {
namespace {

using Kind = PolicyValue::Kind;

class PolicyKey : public ::testing::Test {
 protected:
  void SetUp() override {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicyKey);
    ASSERT_EQ(
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr),
        ERROR_SUCCESS);
  }
  void TearDown() override {
    ::RegCloseKey(m_key);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicyKey);
  }
  void Set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(::RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
  void SetText(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
    Set(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  HKEY m_key = nullptr;
};

TEST_F(PolicyKey, ValuesAreReadWithTheirKinds) {
  const DWORD zero = 0;
  Set(kPolicyFnKeyMode, REG_DWORD, &zero, sizeof(zero));
  const DWORD seven = 7;
  Set(kPolicyShowFirmwareErrors, REG_DWORD, &seven, sizeof(seven));
  SetText(kPolicySupportUrl, L"https://help.example/?s=V_SER");
  const PolicyValues values = PolicyReader().ReadPolicy();
  EXPECT_EQ(values.fnKeyMode, (PolicyValue{Kind::Dword, 0, {}}));
  EXPECT_EQ(values.showFirmwareErrors, (PolicyValue{Kind::Dword, 7, {}}));
  EXPECT_EQ(values.supportUrl, (PolicyValue{Kind::String, 0, L"https://help.example/?s=V_SER"}));
}

TEST_F(PolicyKey, WrongTypesAndOverlongTextsAreNotTakenForMissingValues) {
  SetText(kPolicyFnKeyMode, L"1");
  const unsigned long long wide = 1;
  Set(kPolicyShowFirmwareErrors, REG_QWORD, &wide, sizeof(wide));
  SetText(kPolicySupportUrl, std::wstring(kMaxSupportUrlLength + 40, L'x'));
  const PolicyValues values = PolicyReader().ReadPolicy();
  EXPECT_EQ(values.fnKeyMode, (PolicyValue{Kind::String, 0, L"1"}));
  EXPECT_EQ(values.showFirmwareErrors.kind, Kind::Other);
  EXPECT_EQ(values.supportUrl.kind, Kind::String);
  EXPECT_GT(values.supportUrl.text.size(), kMaxSupportUrlLength) << "an overlong address must read as too long";

  SetText(kPolicySupportUrl, L"%SystemRoot%", REG_EXPAND_SZ);
  EXPECT_EQ(PolicyReader().ReadPolicy().supportUrl.kind, Kind::Other);
}

// Sets the key's DACL: an empty one refuses everyone, none (a null DACL) lets everyone in.
void SetKeyDacl(HKEY key, bool refuseEveryone) {
  SECURITY_DESCRIPTOR descriptor{};
  ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  ACL empty{};
  ::InitializeAcl(&empty, sizeof(empty), ACL_REVISION);
  ::SetSecurityDescriptorDacl(&descriptor, TRUE, refuseEveryone ? &empty : nullptr, FALSE);
  ASSERT_EQ(::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor), ERROR_SUCCESS);
}

// A key that is there but refuses us says so, with the system's error, and no value as read: it is not
// "not configured".
TEST_F(PolicyKey, AKeyThatRefusesUsIsNotTakenForNoKey) {
  const DWORD one = 1;
  Set(kPolicyFnKeyMode, REG_DWORD, &one, sizeof(one));
  SetKeyDacl(m_key, true);
  const PolicyValues values = PolicyReader().ReadPolicy();
  SetKeyDacl(m_key, false);  // through the handle opened before, which keeps its rights
  EXPECT_EQ(values.keyError, std::optional<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(values.fnKeyMode.kind, Kind::Missing);
  EXPECT_EQ(PolicyReader().ReadPolicy().fnKeyMode, (PolicyValue{Kind::Dword, 1, {}})) << "readable again";
}

TEST_F(PolicyKey, NoKeyAndNoValueMeanNotConfigured) {
  EXPECT_EQ(PolicyReader().ReadPolicy(), PolicyValues{});
  ::RegCloseKey(m_key);
  m_key = nullptr;
  ASSERT_EQ(::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicyKey), ERROR_SUCCESS);
  EXPECT_EQ(PolicyReader().ReadPolicy(), PolicyValues{});
}

}  // namespace
}  // namespace tessel::testing
