#include "tray/win/dialog_services.h"

#include <shellapi.h>
#include <wtsapi32.h>

namespace tessel {

void DialogClock::Sleep(unsigned milliseconds) { ::Sleep(milliseconds); }

void DialogClock::SetTimer(unsigned id, unsigned periodMs) { ::SetTimer(m_window.hwnd(), id, periodMs, nullptr); }

void DialogClock::KillTimer(unsigned id) { ::KillTimer(m_window.hwnd(), id); }

void SessionRegistration::RegisterSessionNotification() {
  ::WTSRegisterSessionNotification(m_window.hwnd(), NOTIFY_FOR_THIS_SESSION);
}

void SessionRegistration::RegisterForRestart() {
  // The Restart Manager starts the program again in its session after an installer closed it, and
  // Windows Error Reporting after a crash or a hang (only of a process that ran 60 seconds, so a
  // program failing at start cannot loop): either way the keyboard would otherwise stay in the mode
  // the driver was last told, with nobody to carry out its hot keys. Not after a reboot: the logon
  // start does that. No command line: the program reads none.
  ::RegisterApplicationRestart(nullptr, RESTART_NO_REBOOT);
}

void SupportPageShell::OpenSupportPage(const std::wstring& address) {
  // The program always hands the page to iexplore.exe, not to the default browser; no handle stays open.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = m_window.hwnd();
  info.lpVerb = L"open";
  info.lpFile = L"iexplore.exe";
  info.lpParameters = address.c_str();
  info.nShow = SW_SHOW;
  ::ShellExecuteExW(&info);
}

void MessageBoxes::ShowMessage(std::string_view text) {
  ::MessageBoxA(m_window.hwnd(), std::string(text).c_str(), "Tessel", MB_OK);
}

}  // namespace tessel
