/*
 * Looks up newer system functions by name at run time and turns to older calls where they are
 * missing. WindowDpi falls back on SystemDpi, which falls back on the screen's device context. The
 * two DLL functions try the system's search flags first and then an older way.
 */
#include "winui/system_functions.h"

#include <array>
#include <string>

namespace winui {
namespace {

// The export's address as its true type (GetProcAddress hands back a generic function pointer).
template <typename Function>
Function Find(const wchar_t* module, const char* name) {
  const HMODULE loaded = ::GetModuleHandleW(module);  // both modules are loaded with the process
  if (loaded == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(loaded, name)));
}

using GetDpiForSystemFunction = UINT(WINAPI*)();
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

}  // namespace

unsigned SystemDpi() {
  // Looked up once, on the first call; a null result is kept too, so later calls go straight to
  // the fallback.
  static const auto getDpiForSystem = Find<GetDpiForSystemFunction>(L"user32.dll", "GetDpiForSystem");
  if (getDpiForSystem != nullptr) return getDpiForSystem();
  const HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  // No screen context or a zero answer counts as 96 DPI, which is 100 % scaling.
  return dpi > 0 ? static_cast<unsigned>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

unsigned WindowDpi(HWND window) {
  static const auto getDpiForWindow = Find<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow != nullptr) return getDpiForWindow(window);
  return SystemDpi();
}

void RestrictDllSearch() {
  const auto setDefaultDllDirectories =
      Find<SetDefaultDllDirectoriesFunction>(L"kernel32.dll", "SetDefaultDllDirectories");
  if (setDefaultDllDirectories != nullptr && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE) return;
  ::SetDllDirectoryW(L"");
}

HMODULE LoadBesideProgram(const wchar_t* name) {
  if (const HMODULE module =
          ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return module;
  }
  // A system without the search flags refuses them as an invalid parameter; a missing file is missing.
  if (::GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  std::array<wchar_t, MAX_PATH> path{};
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path that does not fit is cut and the buffer size, here 260, is returned, so that length
  // counts as failure.
  if (length == 0 || length >= path.size()) return nullptr;
  std::wstring file(path.data(), length);
  // Keeps the last backslash: C:\App\tray.exe becomes C:\App\, ready for the name to be appended.
  file.erase(file.rfind(L'\\') + 1);
  return ::LoadLibraryW((file + name).c_str());
}

}  // namespace winui
