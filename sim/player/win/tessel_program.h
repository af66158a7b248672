// Tessel.exe on the simulated notebook as the scenario player drives it: installed in a folder of its
// own in the prefix, started with our observer loaded into it (sim/observer), and reached the way the
// system and the user reach it: the tray icon's callback and its popup menu, session and power
// messages, the end of the session.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "sim/common/win_process.h"

namespace scenario::wine {

// Loads the observer into every program of the session that creates a window from now on (a global
// CBT hook); the observer acts only inside Tessel.exe.
class ObserverHook {
 public:
  ObserverHook();
  ~ObserverHook();
  ObserverHook(const ObserverHook&) = delete;
  ObserverHook& operator=(const ObserverHook&) = delete;
  [[nodiscard]] bool active() const { return m_hook != nullptr; }

 private:
  HMODULE m_module = nullptr;
  HHOOK m_hook = nullptr;
};

class TesselProgram {
 public:
  // Where the program is installed in the prefix; its configuration files go there too.
  static constexpr wchar_t kFolder[] = L"C:\\Program Files\\Tessel\\";
  // Waits until the condition holds or the milliseconds pass (the player keeps its observers going
  // meanwhile); false on time-out.
  using Waiter = std::function<bool(const std::function<bool()>& done, double ms)>;

  explicit TesselProgram(Waiter wait) : m_wait(std::move(wait)) {}
  TesselProgram(const TesselProgram&) = delete;
  TesselProgram& operator=(const TesselProgram&) = delete;
  ~TesselProgram();

  // Copies Tessel.exe and Huxel64.dll from the build; no configuration file is left there.
  static std::string Install();
  // A file next to the program with this content, or none.
  static std::string WriteConfig(const std::string& name, const std::optional<std::string>& content);

  // Starts the program and waits up to `timeout` for its main dialog and its tray window.
  std::string Start(double timeoutMs);
  // Starts a second instance and waits up to `timeout` for its end: its exit code, none if it runs on.
  std::optional<DWORD> StartAgain(std::chrono::milliseconds timeout);
  // Closes the main dialog, as the end of the session does: the exit code, none if it runs on.
  std::optional<DWORD> End();
  // Ends a program that a failed scenario left behind.
  void Kill();
  // Lets the program run on after the player has gone.
  void Leave() { m_process = {}; }

  [[nodiscard]] bool Running() const { return m_process.handle && m_process.Running(); }
  [[nodiscard]] DWORD ProcessId() const { return m_process.id; }
  [[nodiscard]] HWND Dialog() const { return m_dialog; }
  [[nodiscard]] HWND Tray() const { return m_tray; }

  // The tray icon's popup: opened as a button release on the icon opens it (the older form), an item
  // chosen with the keyboard (Home, then Down, then Enter), closed with Escape.
  std::string OpenMenu(int trayId);
  // Opened as the shell reports Enter on the icon selected from the keyboard (the icon's newer
  // notification form: the event and the icon's id in lParam, the icon's anchor point in wParam).
  std::string OpenMenuFromKeyboard(int trayId, POINT anchor);
  std::string Choose(int position);
  // Down on the open menu: its first item is selected, as a keyboard user's next key does.
  std::string SelectFirst();
  std::string CloseMenu();
  [[nodiscard]] HWND Popup() const;

  // What the system sends: session notifications to the main dialog, power broadcasts to the tray.
  void SessionChange(WPARAM event) const;
  void Resume() const;

 private:
  // Unless the menu is open: posts one notification of the icon to the tray's window and waits for
  // the menu.
  std::string NotifyUntilTheMenuOpens(WPARAM wParam, LPARAM lParam);

  Waiter m_wait;
  tessel::testing::Process m_process;
  HWND m_dialog = nullptr;
  HWND m_tray = nullptr;
};

}  // namespace scenario::wine
