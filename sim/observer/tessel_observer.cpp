// Observes Tessel.exe from inside, for the scenario player: what the program asks of the notification
// area, which capture-library exports it calls, the key events its thread takes from its queue, and
// the tray popup's items when it opens. Each goes as one line into the observer log
// (TESSEL_SIM_OBSERVER_LOG, default C:\tessel-sim\observer.log), stamped like the firmware's log:
//   tray add 131 special    NIM_ADD with that identifier and image ("... refused" when the shell said no)
//   tray icon standard      NIM_MODIFY with an icon: "special", or "standard" for the crossed-out one
//   tray balloon "T" "X"    NIM_MODIFY with a balloon: its title and text
//   tray delete             NIM_DELETE
//   library init|close|parent|mode N   a call of the bound export, logged before the call
//   event 3C 1              the key-event message, as the thread removes it from its queue
//   menu 0 0 "A" "B"        WM_INITMENUPOPUP: default position, checked positions ("-" for none), items
//
// TESSEL_SIM_TRAY makes the notification area behave as a real desktop's can, which Wine's never does:
//   absent         no notification area: every NIM_ADD is refused without reaching the shell (a
//                  session at logon before the taskbar exists, or a shell without one)
//   timed-out-add  the first NIM_ADD reaches the shell and is answered FALSE, as when the shell's
//                  time-out struck while it added the icon anyway
//
// The player sets a global CBT hook with this library before it starts Tessel, so the system loads it
// into Tessel when Tessel creates its first window, before its main dialog starts up. In every other
// process the hook does nothing. Inside Tessel the library pins itself, so that the player's unhooking
// never takes away the code that Tessel's import table now points to.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "contract/huxel_contract.h"
#include "sim/common/log_line.h"
#include "sim/observer/import_patch.h"

namespace tessel::observer {
namespace {

constexpr wchar_t kLogVariable[] = L"TESSEL_SIM_OBSERVER_LOG";
constexpr wchar_t kDefaultLog[] = L"C:\\tessel-sim\\observer.log";

HMODULE g_self = nullptr;
const UINT g_keyEventMessage = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);
LONG g_attached = 0;

void Log(const std::string& text) {
  std::array<wchar_t, MAX_PATH> path{};
  const DWORD length = ::GetEnvironmentVariableW(kLogVariable, path.data(), MAX_PATH);
  sim::AppendLogLine(length > 0 && length < MAX_PATH ? path.data() : kDefaultLog, text);
}

std::string Utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// Icon 130 is icon 129 crossed out by a red stroke: the red tells the two apart at any size, however
// the program loaded them.
const char* ImageName(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !::GetIconInfo(icon, &info)) return "none";
  int red = 0;
  BITMAP shape{};
  if (info.hbmColor != nullptr && ::GetObjectW(info.hbmColor, sizeof(shape), &shape) != 0) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = shape.bmWidth;
    format.bmiHeader.biHeight = -shape.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::string pixels(static_cast<std::size_t>(shape.bmWidth) * static_cast<std::size_t>(shape.bmHeight) * 4, '\0');
    HDC screen = ::GetDC(nullptr);
    if (::GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(shape.bmHeight), pixels.data(), &format,
                    DIB_RGB_COLORS) != 0) {
      for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const auto blue = static_cast<unsigned char>(pixels[i]);
        const auto green = static_cast<unsigned char>(pixels[i + 1]);
        const auto redValue = static_cast<unsigned char>(pixels[i + 2]);
        if (redValue >= 160 && green <= 90 && blue <= 90) ++red;
      }
    }
    ::ReleaseDC(nullptr, screen);
  }
  if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
  return red >= 3 ? "standard" : "special";
}

using ShellNotifyIconFunction = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
ShellNotifyIconFunction g_shellNotifyIcon = nullptr;

enum class TrayBehaviour { Wine, Absent, TimedOutAdd };
TrayBehaviour g_trayBehaviour = TrayBehaviour::Wine;
LONG g_addsSeen = 0;

TrayBehaviour ReadTrayBehaviour() {
  std::array<wchar_t, 32> value{};
  const DWORD length = ::GetEnvironmentVariableW(L"TESSEL_SIM_TRAY", value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 || length >= value.size()) return TrayBehaviour::Wine;
  if (::lstrcmpiW(value.data(), L"absent") == 0) return TrayBehaviour::Absent;
  if (::lstrcmpiW(value.data(), L"timed-out-add") == 0) return TrayBehaviour::TimedOutAdd;
  return TrayBehaviour::Wine;
}

BOOL CallShell(DWORD message, PNOTIFYICONDATAW data) {
  if (g_trayBehaviour == TrayBehaviour::Absent) return FALSE;
  const BOOL result = g_shellNotifyIcon(message, data);
  if (message == NIM_ADD && g_trayBehaviour == TrayBehaviour::TimedOutAdd && ++g_addsSeen == 1) return FALSE;
  return result;
}

BOOL WINAPI ObservedShellNotifyIcon(DWORD message, PNOTIFYICONDATAW data) {
  const BOOL result = CallShell(message, data);
  const std::string outcome = result ? "" : " refused";
  if (message == NIM_ADD) Log("tray add " + std::to_string(data->uID) + " " + ImageName(data->hIcon) + outcome);
  if (message == NIM_MODIFY && (data->uFlags & NIF_ICON) != 0)
    Log(std::string("tray icon ") + ImageName(data->hIcon) + outcome);
  if (message == NIM_MODIFY && (data->uFlags & NIF_INFO) != 0) {
    Log("tray balloon \"" + Utf8(data->szInfoTitle) + "\" \"" + Utf8(data->szInfo) + "\"" + outcome);
  }
  if (message == NIM_DELETE) Log("tray delete" + outcome);
  return result;
}

// The four exports Tessel binds, each logged before it runs.
huxel::InitExport g_init = nullptr;
huxel::CloseExport g_close = nullptr;
huxel::SetParentExport g_setParent = nullptr;
huxel::SetFunctionKeyModeExport g_setMode = nullptr;

void ObservedInit() noexcept {
  Log("library init");
  g_init();
}
void ObservedClose() noexcept {
  Log("library close");
  g_close();
}
void ObservedSetParent(HWND parent) noexcept {
  Log("library parent");
  g_setParent(parent);
}
void ObservedSetMode(int mode) noexcept {
  Log("library mode " + std::to_string(mode));
  g_setMode(mode);
}

template <typename Function>
FARPROC Substitute(FARPROC found, Function& real, Function observed) {
  real = reinterpret_cast<Function>(reinterpret_cast<void*>(found));
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(observed));
}

using GetProcAddressFunction = FARPROC(WINAPI*)(HMODULE, LPCSTR);
GetProcAddressFunction g_getProcAddress = nullptr;

FARPROC WINAPI ObservedGetProcAddress(HMODULE module, LPCSTR name) {
  const FARPROC found = g_getProcAddress(module, name);
  if (found == nullptr || IS_INTRESOURCE(name)) return found;
  if (std::strcmp(name, huxel::kInitExportName) == 0) return Substitute(found, g_init, &ObservedInit);
  if (std::strcmp(name, huxel::kCloseExportName) == 0) return Substitute(found, g_close, &ObservedClose);
  if (std::strcmp(name, huxel::kSetParentHwndExportName) == 0) {
    return Substitute(found, g_setParent, &ObservedSetParent);
  }
  if (std::strcmp(name, huxel::kSetFunctionKeyModeExportName) == 0) {
    return Substitute(found, g_setMode, &ObservedSetMode);
  }
  return found;
}

LRESULT CALLBACK GetMessageProc(int code, WPARAM removal, LPARAM lParam) {
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  if (code == HC_ACTION && removal == PM_REMOVE && message->message == g_keyEventMessage) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "event %02X %u", static_cast<unsigned>(message->wParam & 0xFF),
                  static_cast<unsigned>(message->lParam));
    Log(text.data());
  }
  return ::CallNextHookEx(nullptr, code, removal, lParam);
}

void LogMenu(HMENU menu) {
  const int count = ::GetMenuItemCount(menu);
  const UINT defaultItem = ::GetMenuDefaultItem(menu, TRUE, GMDI_USEDISABLED);
  std::string checked;
  std::string items;
  for (int i = 0; i < count; ++i) {
    if ((::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0) {
      checked += (checked.empty() ? "" : ",") + std::to_string(i);
    }
    std::array<wchar_t, 260> text{};
    ::GetMenuStringW(menu, static_cast<UINT>(i), text.data(), static_cast<int>(text.size()), MF_BYPOSITION);
    items += " \"" + Utf8(text.data()) + "\"";
  }
  Log("menu " + (defaultItem == static_cast<UINT>(-1) ? std::string("-") : std::to_string(defaultItem)) + " " +
      (checked.empty() ? "-" : checked) + items);
}

LRESULT CALLBACK CallWndProc(int code, WPARAM sentByThisThread, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && message->message == WM_INITMENUPOPUP) LogMenu(reinterpret_cast<HMENU>(message->wParam));
  return ::CallNextHookEx(nullptr, code, sentByThisThread, lParam);
}

void Redirect(HMODULE program, const wchar_t* library, const char* name, const void* replacement, void** real) {
  const HMODULE module = ::GetModuleHandleW(library);
  if (module == nullptr) return;
  *real = reinterpret_cast<void*>(::GetProcAddress(module, name));
  if (*real != nullptr && PatchImports(program, *real, replacement) == 0)
    Log(std::string("observer: ") + name + " not imported");
}

bool IsTessel() {
  std::array<wchar_t, MAX_PATH> path{};
  ::GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  const wchar_t* name = std::wcsrchr(path.data(), L'\\');
  return ::lstrcmpiW(name != nullptr ? name + 1 : path.data(), L"Tessel.exe") == 0;
}

// On the thread that creates Tessel's first window: its only user-interface thread.
void AttachToTessel() {
  HMODULE pinned = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&AttachToTessel), &pinned);
  const HMODULE program = ::GetModuleHandleW(nullptr);
  g_trayBehaviour = ReadTrayBehaviour();
  Redirect(program, L"shell32.dll", "Shell_NotifyIconW", reinterpret_cast<const void*>(&ObservedShellNotifyIcon),
           reinterpret_cast<void**>(&g_shellNotifyIcon));
  Redirect(program, L"kernel32.dll", "GetProcAddress", reinterpret_cast<const void*>(&ObservedGetProcAddress),
           reinterpret_cast<void**>(&g_getProcAddress));
  ::SetWindowsHookExW(WH_GETMESSAGE, &GetMessageProc, g_self, ::GetCurrentThreadId());
  ::SetWindowsHookExW(WH_CALLWNDPROC, &CallWndProc, g_self, ::GetCurrentThreadId());
  Log("observer attached");
}

}  // namespace
}  // namespace tessel::observer

extern "C" LRESULT CALLBACK ObserverCbtProc(int code, WPARAM wParam, LPARAM lParam) {
  using namespace tessel::observer;
  if (::InterlockedExchange(&g_attached, 1) == 0 && IsTessel()) AttachToTessel();
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) tessel::observer::g_self = instance;
  return TRUE;
}
