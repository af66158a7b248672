/*
 * Turns security descriptors into text and back, reads and sets them on open handles, and switches
 * process privileges on for a scope. Text read from a handle can be stored, parsed again and set
 * on it later, which is how the rollback restores a found folder. Privileges have to be enabled
 * before the handles that depend on them are opened.
 */
#include "packaging/win/mode_folder_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <vector>

namespace tessel {

namespace {

// Reading, text and setting share this mask, so a stored text holds every part that a later set
// replaces. The audit list stays out.
constexpr SECURITY_INFORMATION kWhole =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

}  // namespace

unique_local DescriptorFromText(const std::wstring& text) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // RollBack reads GetLastError after an empty result, so nothing that could change it belongs
  // between this call and the return.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return {};
  }
  return unique_local(descriptor);
}

std::wstring DescriptorText(PSECURITY_DESCRIPTOR descriptor) {
  LPWSTR text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, kWhole, &text, nullptr)) {
    return {};
  }
  const unique_local owner(text);
  return text;
}

std::wstring SecurityOf(HANDLE handle) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, kWhole, nullptr, nullptr, nullptr, nullptr, &descriptor) !=
      ERROR_SUCCESS) {
    return {};
  }
  const unique_local owner(descriptor);
  return DescriptorText(descriptor);
}

std::wstring OwnerOf(HANDLE handle) {
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return L"an owner that could not be read";
  }
  // The SID points into the descriptor, so this owner has to outlive both lookups below.
  const unique_local descriptorOwner(descriptor);
  LPWSTR sidText = nullptr;
  std::wstring sidString = L"?";
  if (::ConvertSidToStringSidW(sid, &sidText)) {
    const unique_local textOwner(sidText);
    sidString = sidText;
  }
  std::array<wchar_t, 256> name{};
  std::array<wchar_t, 256> domain{};
  DWORD nameSize = static_cast<DWORD>(name.size());
  DWORD domainSize = static_cast<DWORD>(domain.size());
  SID_NAME_USE use{};
  if (!::LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domain.data(), &domainSize, &use)) return sidString;
  // Some well-known accounts have no domain: Everyone gives "Everyone (S-1-1-0)", without a
  // leading backslash.
  const std::wstring account = domain[0] != L'\0' ? std::wstring(domain.data()) + L"\\" + name.data() : name.data();
  return account + L" (" + sidString + L")";
}

DWORD SetDescriptor(HANDLE handle, PSECURITY_DESCRIPTOR descriptor) {
  // The access list's protection travels in the descriptor's control bits.
  return ::SetKernelObjectSecurity(handle, kWhole, descriptor) ? ERROR_SUCCESS : ::GetLastError();
}

EnabledPrivileges::EnabledPrivileges(std::initializer_list<const wchar_t*> names) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  m_token.reset(token);
  // TOKEN_PRIVILEGES already holds one entry, so three names get 16 + 3 * 12 = 52 bytes, room for
  // four. The zeroed buffer starts PrivilegeCount at 0.
  std::vector<char> wanted(sizeof(TOKEN_PRIVILEGES) + names.size() * sizeof(LUID_AND_ATTRIBUTES));
  auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(wanted.data());
  for (const wchar_t* name : names) {
    LUID luid{};
    if (!::LookupPrivilegeValueW(nullptr, name, &luid)) continue;
    privileges->Privileges[privileges->PrivilegeCount++] = {luid, SE_PRIVILEGE_ENABLED};
  }
  // The state handed back lists only privileges the call changed, so a buffer as large as the
  // request is enough.
  m_previous.resize(wanted.size());
  DWORD size = static_cast<DWORD>(m_previous.size());
  // A privilege the token lacks stays off (ERROR_NOT_ALL_ASSIGNED); the opens then meet the access lists.
  if (!::AdjustTokenPrivileges(m_token.get(), FALSE, privileges, size,
                               reinterpret_cast<TOKEN_PRIVILEGES*>(m_previous.data()), &size)) {
    m_previous.clear();
  }
}

EnabledPrivileges::~EnabledPrivileges() {
  if (!m_token || m_previous.empty()) return;
  ::AdjustTokenPrivileges(m_token.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(m_previous.data()), 0, nullptr,
                          nullptr);
}

}  // namespace tessel
