// The narrow interfaces through which the tray program's logic acts on the world.
// The Win32 adapters live in tray/win; the unit tests use recording fakes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "resources/resource_ids.h"
#include "tray/policy.h"

namespace tessel {

// Icon number and menu number of the notification-area icon: the menu resources' own numbers.
inline constexpr int kTrayIdWithFirmware = IDR_TRAY_MENU_FIRMWARE;
inline constexpr int kTrayIdWithoutFirmware = IDR_TRAY_MENU_NO_FIRMWARE;

// The three icon handles of the main dialog: m_hIcon, m_hIconSpecial, m_hIconStandard.
enum class TrayImage { Main, Special, Standard };

// The notification-area icon.
class TrayView {
 public:
  virtual ~TrayView() = default;
  virtual void SetOwner() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool AddTrayIcon(TrayImage image, int id) = 0;
  virtual void RemoveTrayIcon() = 0;
  virtual void ChangeIcon(TrayImage image) = 0;
  virtual void MarkDefaultItem(int position) = 0;
  // The mode item at `position` is the only one that can be chosen (an enforced mode); none: both.
  virtual void LockModeItem(std::optional<int> position) = 0;
  // Balloon with the localized text of a mode; false = standard, true = special.
  virtual void ShowModeBalloon(bool special) = 0;
};

// The four bound exports of the capture library. A missing library or export makes the
// matching call a no-op inside the adapter.
class CaptureLink {
 public:
  virtual ~CaptureLink() = default;
  virtual void Load() = 0;
  virtual void Init() = 0;
  virtual void SetParentToHost() = 0;
  virtual void SetFunctionKeyMode(std::int32_t mode) = 0;
  virtual void Close() = 0;
};

// Modal message box with an OK button, captioned with the application's name.
class MessagePort {
 public:
  virtual ~MessagePort() = default;
  virtual void ShowMessage(std::string_view text) = 0;
};

// The mode state file shared by all users.
class ModeFilePort {
 public:
  virtual ~ModeFilePort() = default;
  // Creates the file's folder when it is missing.
  virtual void EnsureFolder() = 0;
  // The file's first line, at most 15 characters; false when the file is missing or cannot be
  // read, which the caller treats as no valid mode (a file that only refuses changes is read).
  virtual bool ReadFirstLine(std::string& line) = 0;
  // Replaces the whole content: 0 when written, else the system's error code.
  virtual std::uint32_t Write(std::string_view content) = 0;
};

// The main window's own icons: WM_SETICON, big then small, with m_hIcon.
class WindowIconPort {
 public:
  virtual ~WindowIconPort() = default;
  virtual void SetWindowIcons() = 0;
};

// What the program learns of the machine it runs on: its own file, the system version, the
// configuration file, and the system's ANSI code page.
class EnvironmentPort {
 public:
  virtual ~EnvironmentPort() = default;
  virtual std::wstring ModuleFileName() = 0;
  virtual unsigned SystemMajorVersion() = 0;  // low byte of GetVersion()
  virtual std::wstring ReadProfileString(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                         std::wstring_view fallback) = 0;
  // Widens an 8-bit text with the system's ANSI code page.
  virtual std::wstring Widen(std::string_view text) = 0;
};

// Waiting, and the window timers of the main window (no timer procedure: they come back as OnTimer).
class ClockPort {
 public:
  virtual ~ClockPort() = default;
  virtual void Sleep(unsigned milliseconds) = 0;
  virtual void SetTimer(unsigned id, unsigned periodMs) = 0;
  virtual void KillTimer(unsigned id) = 0;
};

// Notifications of the program's own session (console connect and disconnect), whether it is the
// console's, and its start again after an installer closed it.
class SessionPort {
 public:
  virtual ~SessionPort() = default;
  // False when the system refused it (early in a session the terminal service may not be ready yet).
  virtual bool RegisterSessionNotification() = 0;
  virtual void RegisterForRestart() = 0;
  // This process's session is the one attached to the physical console now.
  virtual bool IsConsoleSession() = 0;
};

// The administrator's Group Policy values, read anew at each call.
class PolicyPort {
 public:
  virtual ~PolicyPort() = default;
  virtual PolicyValues ReadPolicy() = 0;
};

// The support page. Neither call shows the shell's own error box, and neither waits for what it starts.
class ShellPort {
 public:
  virtual ~ShellPort() = default;
  // Starts "iexplore.exe" with the address as its command line. 0 when started, or the system's error.
  virtual std::uint32_t OpenSupportPage(const std::wstring& address) = 0;
  // Opens the address itself with the handler its scheme has (the user's default browser).
  virtual std::uint32_t OpenWithDefaultHandler(const std::wstring& address) = 0;
};

}  // namespace tessel
