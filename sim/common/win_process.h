// Starting our Windows programs and finding their windows: shared by the tests and the tour.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "winui/unique_handle.h"

namespace tessel::testing {

// The folder of the running test executable, with a trailing backslash; the deliverables sit there.
std::wstring BinFolder();

struct Process {
  winui::unique_kernel_handle handle;
  DWORD id = 0;
  // Waits for the end; returns the exit code, or STILL_ACTIVE on time-out.
  DWORD Wait(std::chrono::milliseconds timeout) const;
  bool Running() const;
};

// Starts `program` with `arguments` in `workingDirectory` (empty = ours); extra environment
// variables ("NAME=value") are added to ours.
Process Start(const std::wstring& program, const std::wstring& arguments = L"",
              const std::wstring& workingDirectory = L"", const std::vector<std::wstring>& extraEnvironment = {});

// Polls until `found` returns a window or the time-out passes.
HWND WaitForWindow(const std::function<HWND()>& found, std::chrono::milliseconds timeout);

// The top-level window of `processId` with this class (and title, if given); null if none.
HWND FindProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* title = nullptr);

// The identifier of Tessel's tray icon (131 or 132), asked of its tray window: the window answers a
// mouse move on its own icon with 1 and any other identifier with 0. 0 when neither answers.
int TesselTrayIconId(HWND trayWindow);

// Copies a file, replacing the target. Returns false on failure.
bool CopyInto(const std::wstring& from, const std::wstring& to);

// A text as Windows gives it, in UTF-8.
std::string Utf8(std::wstring_view text);

// Writes an 8-bit text file.
bool WriteTextFile(const std::wstring& path, const std::string& content);
std::string ReadTextFile(const std::wstring& path);

}  // namespace tessel::testing
