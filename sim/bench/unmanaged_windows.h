// Under Wine with no window manager on the display, every top-level window that a program hides or
// destroys costs a wait of about 2 s for a manager's answer that never comes. Benchmark and test hosts
// (never the product) make their own windows unmanaged, which removes the wait. Call before the
// program's first window; elsewhere than under Wine the key means nothing.
#pragma once

#include <windows.h>

#include <string>

namespace tessel::bench {

inline void MakeOwnWindowsUnmanaged() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name = path;
  name = name.substr(name.find_last_of(L"\\/") + 1);
  const std::wstring key = L"Software\\Wine\\AppDefaults\\" + name + L"\\X11 Driver";
  const wchar_t no[] = L"N";
  ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Managed", REG_SZ, no, sizeof(no));
}

}  // namespace tessel::bench
