#include "tray/win/main_dialog.h"

#include <shellapi.h>
#include <wtsapi32.h>

#include <array>

#include "resources/resource_ids.h"
#include "tray/win/tessel_messages.h"

namespace tessel {
namespace {

constexpr DWORD kPathCapacity = 260;

HICON LoadSmallIcon(int id) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                         ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
}

}  // namespace

MainDialog::MainDialog()
    : Dialog(IDD_TESSEL_DIALOG),
      m_hIcon(LoadSmallIcon(IDI_TESSEL_SPECIAL)),
      m_hIconSpecial(LoadSmallIcon(IDI_TESSEL_SPECIAL)),
      m_hIconStandard(LoadSmallIcon(IDI_TESSEL_STANDARD)),
      m_logic(TesselPorts{*this, m_firmware, *this, m_capture, *this, m_modeFile}) {}

BOOL MainDialog::OnInitDialog() {
  m_capture.SetHost(hwnd());
  return m_logic.OnInitDialog();
}

bool MainDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_WINDOWPOSCHANGING:
      // The template is visible by style and the dialog manager shows it: every attempt is removed here.
      reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
      return false;
    case WM_QUERYDRAGICON:
      result = reinterpret_cast<LRESULT>(m_hIcon);
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == ID_MODE_SPECIAL) {
        m_logic.OnSpecialMode();
        return true;
      }
      if (LOWORD(wParam) == ID_MODE_STANDARD) {
        m_logic.OnStandardMode();
        return true;
      }
      break;
    case WM_WTSSESSION_CHANGE:
      m_logic.OnSessionChange(wParam);
      return false;  // then default processing
    case WM_TIMER:
      m_logic.OnTimer(wParam);
      return false;
    default:
      if (message == KeyEventMessage) {
        result = m_logic.OnKeyEvent(wParam, lParam);
        return true;
      }
      break;
  }
  return Dialog::HandleMessage(message, wParam, lParam, result);
}

void MainDialog::SetWindowIcons() {
  ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  ::SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
}

std::wstring MainDialog::ModuleFileName() {
  std::array<wchar_t, kPathCapacity> path{};
  ::GetModuleFileNameW(nullptr, path.data(), kPathCapacity);
  return path.data();
}

unsigned MainDialog::SystemMajorVersion() { return LOBYTE(LOWORD(::GetVersion())); }

void MainDialog::Sleep(unsigned milliseconds) { ::Sleep(milliseconds); }

void MainDialog::RegisterSessionNotification() { ::WTSRegisterSessionNotification(hwnd(), NOTIFY_FOR_THIS_SESSION); }

std::wstring MainDialog::ReadProfileString(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                                           std::wstring_view fallback) {
  std::array<wchar_t, kPathCapacity> value{};
  ::GetPrivateProfileStringW(std::wstring(section).c_str(), std::wstring(key).c_str(), std::wstring(fallback).c_str(),
                             value.data(), kPathCapacity, file.c_str());
  return value.data();
}

std::wstring MainDialog::Widen(std::string_view text) {
  if (text.empty()) return {};
  const int count = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
  return wide;
}

void MainDialog::SetTimer(unsigned id, unsigned periodMs) { ::SetTimer(hwnd(), id, periodMs, nullptr); }

void MainDialog::KillTimer(unsigned id) { ::KillTimer(hwnd(), id); }

void MainDialog::OpenSupportPage(const std::wstring& address) {
  // The program always hands the page to iexplore.exe, not to the default browser; no handle stays open.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = hwnd();
  info.lpVerb = L"open";
  info.lpFile = L"iexplore.exe";
  info.lpParameters = address.c_str();
  info.nShow = SW_SHOW;
  ::ShellExecuteExW(&info);
}

void MainDialog::ShowMessage(std::string_view text) {
  ::MessageBoxA(hwnd(), std::string(text).c_str(), "Tessel", MB_OK);
}

void MainDialog::SetOwner() { m_TrayIcon.m_pOwner = this; }
void MainDialog::SetEnabled(bool enabled) { m_TrayIcon.m_bEnabled = enabled ? TRUE : FALSE; }
bool MainDialog::AddTrayIcon(TrayImage image, int id) {
  return m_TrayIcon.AddTrayIcon(IconFor(image), static_cast<UINT>(id));
}
void MainDialog::ChangeIcon(TrayImage image) { m_TrayIcon.ChangeIcon(IconFor(image)); }
void MainDialog::MarkDefaultItem(int position) { m_TrayIcon.MarkDefaultItem(position); }
void MainDialog::ShowModeBalloon(bool special) {
  m_TrayIcon.ShowInfoBalloon(special ? m_TrayIcon.m_strSpecialText : m_TrayIcon.m_strStandardText);
}

HICON MainDialog::IconFor(TrayImage image) const {
  switch (image) {
    case TrayImage::Special:
      return m_hIconSpecial;
    case TrayImage::Standard:
      return m_hIconStandard;
    case TrayImage::Main:
      break;
  }
  return m_hIcon;
}

}  // namespace tessel
