// System functions newer than Windows Vista, looked up at run time rather than imported, so that both
// binaries load on every Windows 10 release (GetDpiForWindow and GetDpiForSystem came with version
// 1607): where one is missing, each answers as the older system does. tests/win/check_binaries.sh
// fails the build's check when such a function is imported directly.
#pragma once

#include <windows.h>

namespace winui {

// GetDpiForSystem, or the screen's logical pixels per inch where it is missing.
unsigned SystemDpi();
// GetDpiForWindow, or the system's DPI where it is missing (no per-monitor DPI there).
unsigned WindowDpi(HWND window);
// Takes the current folder and the PATH out of the process's DLL search, keeping the system folder:
// SetDefaultDllDirectories where the system has it, SetDllDirectory("") where it does not (which only
// removes the current folder). Call before anything else loads a library.
void RestrictDllSearch();
// The library `name` from the program's own folder (or the system folder), never from the current
// folder or the PATH: LoadLibraryExW with the search flags, or by its full path in the program's folder
// where the system does not know those flags.
HMODULE LoadBesideProgram(const wchar_t* name);

}  // namespace winui
