// Security descriptors of the mode folder and its file as the custom actions read, log and set them:
// on open handles only, owner, group and access list together.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

#include "packaging/win/installer_log.h"

namespace tessel {

// A descriptor from the security descriptor language; empty when the text is not one.
unique_local DescriptorFromText(const std::wstring& text);
// Owner, group and access list of a descriptor, or of an open handle (READ_CONTROL), in that language
// (a protected list shows as "D:P"); empty on failure.
std::wstring DescriptorText(PSECURITY_DESCRIPTOR descriptor);
std::wstring SecurityOf(HANDLE handle);
// The owner of an open handle, as "DOMAIN\name (S-1-...)", or its SID alone when it has no name.
std::wstring OwnerOf(HANDLE handle);
// Sets owner, group and access list (protected or not, as the descriptor says) on the handle, which
// needs WRITE_OWNER and WRITE_DAC; ERROR_SUCCESS or the system's error.
DWORD SetDescriptor(HANDLE handle, PSECURITY_DESCRIPTOR descriptor);

// Privileges of this process enabled while it lives and put back as they were: backup and restore
// (open and set a name whatever its access list says, with backup intent), take ownership.
class EnabledPrivileges {
 public:
  EnabledPrivileges(std::initializer_list<const wchar_t*> names);
  ~EnabledPrivileges();
  EnabledPrivileges(const EnabledPrivileges&) = delete;
  EnabledPrivileges& operator=(const EnabledPrivileges&) = delete;

 private:
  winui::unique_kernel_handle m_token;
  std::string m_previous;  // the TOKEN_PRIVILEGES AdjustTokenPrivileges handed back
};

}  // namespace tessel
