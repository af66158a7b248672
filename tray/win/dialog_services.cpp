#include "tray/win/dialog_services.h"

#include <shellapi.h>
#include <wtsapi32.h>

namespace tessel {

void DialogClock::Sleep(unsigned milliseconds) { ::Sleep(milliseconds); }

void DialogClock::SetTimer(unsigned id, unsigned periodMs) { ::SetTimer(m_window.hwnd(), id, periodMs, nullptr); }

void DialogClock::KillTimer(unsigned id) { ::KillTimer(m_window.hwnd(), id); }

bool SessionRegistration::RegisterSessionNotification() {
  // Early in a session the terminal service may not be ready yet (RPC_S_INVALID_BINDING): the caller
  // tries again.
  return ::WTSRegisterSessionNotification(m_window.hwnd(), NOTIFY_FOR_THIS_SESSION) != FALSE;
}

bool SessionRegistration::IsConsoleSession() {
  DWORD session = 0;
  // Its own process's session cannot be hidden from a program; should the call still fail, the
  // program behaves as it always did, as the console's.
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return true;
  // During a switch no session is attached to the console (0xFFFFFFFF): not this one; its connect
  // follows.
  return ::WTSGetActiveConsoleSessionId() == session;
}

void SessionRegistration::RegisterForRestart() {
  // The Restart Manager starts the program again in its session after an installer closed it, and
  // Windows Error Reporting after a crash or a hang (only of a process that ran 60 seconds, so a
  // program failing at start cannot loop): either way the keyboard would otherwise stay in the mode
  // the driver was last told, with nobody to carry out its hot keys. Not after a reboot: the logon
  // start does that. No command line: the program reads none.
  ::RegisterApplicationRestart(nullptr, RESTART_NO_REBOOT);
}

namespace {

// "open" with SEE_MASK_FLAG_NO_UI: a failure comes back to us instead of the shell's own "cannot
// find" box. No handle to the started process stays open.
std::uint32_t ShellOpen(HWND owner, const wchar_t* file, const wchar_t* parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.hwnd = owner;
  info.lpVerb = L"open";
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = SW_SHOW;
  if (::ShellExecuteExW(&info) != FALSE) return 0;
  const DWORD error = ::GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_NO_ASSOCIATION;
}

}  // namespace

std::uint32_t SupportPageShell::OpenSupportPage(const std::wstring& address) {
  return ShellOpen(m_window.hwnd(), L"iexplore.exe", address.c_str());
}

std::uint32_t SupportPageShell::OpenWithDefaultHandler(const std::wstring& address) {
  return ShellOpen(m_window.hwnd(), address.c_str(), nullptr);
}

void MessageBoxes::ShowMessage(std::string_view text) {
  ::MessageBoxA(m_window.hwnd(), std::string(text).c_str(), "Tessel", MB_OK);
}

}  // namespace tessel
