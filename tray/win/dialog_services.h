// The small services of the main dialog's window: its timers and waiting, the session registration,
// the support page and message boxes. Each acts on the window the dialog has once it exists.
#pragma once

#include "tray/ports.h"
#include "winui/dialog.h"

namespace tessel {

class DialogClock final : public ClockPort {
 public:
  explicit DialogClock(const winui::Dialog& window) : m_window(window) {}
  void Sleep(unsigned milliseconds) override;
  void SetTimer(unsigned id, unsigned periodMs) override;
  void KillTimer(unsigned id) override;

 private:
  const winui::Dialog& m_window;
};

class SessionRegistration final : public SessionPort {
 public:
  explicit SessionRegistration(const winui::Dialog& window) : m_window(window) {}
  bool RegisterSessionNotification() override;
  void RegisterForRestart() override;
  bool IsConsoleSession() override;

 private:
  const winui::Dialog& m_window;
};

class SupportPageShell final : public ShellPort {
 public:
  explicit SupportPageShell(const winui::Dialog& window) : m_window(window) {}
  std::uint32_t OpenSupportPage(const std::wstring& address) override;
  std::uint32_t OpenWithDefaultHandler(const std::wstring& address) override;

 private:
  const winui::Dialog& m_window;
};

class MessageBoxes final : public MessagePort {
 public:
  explicit MessageBoxes(const winui::Dialog& window) : m_window(window) {}
  void ShowMessage(std::string_view text) override;

 private:
  const winui::Dialog& m_window;
};

}  // namespace tessel
