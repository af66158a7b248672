// The program's root: single instance per session, then the hidden main dialog with the adapters of
// its controller's ports, each handed its collaborators here.
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include "firmware/win/wmi_firmware.h"
#include "tray/tessel_controller.h"
#include "tray/win/capture_binding.h"
#include "tray/win/debugger_output.h"
#include "tray/win/dialog_icons.h"
#include "tray/win/dialog_services.h"
#include "tray/win/event_log.h"
#include "tray/win/main_dialog.h"
#include "tray/win/mode_file.h"
#include "tray/win/owner_window.h"
#include "tray/win/policy_reader.h"
#include "tray/win/system_environment.h"
#include "tray/win/system_tray.h"
#include "tray/win/tessel_messages.h"
#include "tray/win/tray_adapter.h"
#include "winui/system_functions.h"

namespace tessel {
namespace {

// Registered during static initialisation, before any window exists, so that the dialog understands
// key events from its first message on (the capture library registers the same name).
const UINT g_keyEventMessage = ::RegisterWindowMessageW(huxel::kKeyEventMessageName);
// Sent by the shell when the taskbar is recreated.
const UINT g_taskbarCreatedMessage = ::RegisterWindowMessageW(L"TaskbarCreated");

// Close requests reach the main dialog from its owner and from the tray's window only while the
// dialog's controller exists; afterwards the program is past its end.
class EndRouting {
 public:
  EndRouting(OwnerWindow& owner, CSystemTray& tray, MainDialog& dialog) : m_owner(owner), m_tray(tray) {
    m_owner.RouteEndsTo(&dialog);
  }
  EndRouting(const EndRouting&) = delete;
  EndRouting& operator=(const EndRouting&) = delete;
  ~EndRouting() {
    m_owner.RouteEndsTo(nullptr);
    m_tray.SetOwner(nullptr);
  }

 private:
  OwnerWindow& m_owner;
  CSystemTray& m_tray;
};

// The main dialog's life: from its template until it ends (it does not end while the program runs).
void RunMainDialog(OwnerWindow& owner, common::DiagnosticSink& diagnostics, wmi::WmiConnection& connection) {
  MainDialog dialog(g_keyEventMessage);
  DialogIcons icons(dialog);
  CSystemTray trayIcon(g_taskbarCreatedMessage);
  trayIcon.SetIconRescale([&icons](HICON shown) { return icons.Rescale(shown, TaskbarDpi()); });
  TrayAdapter tray(trayIcon, icons, dialog);
  SystemEnvironment environment;
  DialogClock clock(dialog);
  SessionRegistration session(dialog);
  SupportPageShell shell(dialog);
  MessageBoxes messages(dialog);
  PolicyReader policy;
  WmiFirmware firmware(connection, [] { return static_cast<std::uint64_t>(::GetTickCount64()); });
  CaptureBinding capture(dialog);
  ModeFile modeFile;
  TesselController controller(TesselPorts{icons, environment, clock, session, shell, firmware, tray, capture, messages,
                                          modeFile, diagnostics, policy});
  dialog.Attach(controller, icons);
  const EndRouting routing(owner, trayIcon, dialog);
  dialog.DoModal(owner.hwnd());
}  // the controller's end has removed the icon; the tray icon object only tries again if the shell refused

void RunTessel() {
  // Before anything loads a library by name: nothing from the current folder or the PATH.
  winui::RestrictDllSearch();
  // A presence marker for this session; the handle is never closed and goes with the process.
  ::CreateMutexW(nullptr, TRUE, L"TESSEL");
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return;

  DebuggerOutput debugger;
  EventLog events;
  // Every line to the debugger output, every fact to both: a support engineer's view and the
  // administrators' event collection.
  common::DiagnosticSinks diagnostics{&debugger, &events};
  // COM and the process's COM security before any window exists: the security is process-wide and
  // must be set before anything uses COM (the shell, the common controls). A failure is logged here;
  // the firmware connection then fails at the start without trying again.
  wmi::WmiConnection connection(diagnostics);
  connection.StartCom();

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&controls);
  // The program keeps no settings in the registry, so there is no registry key to choose.

  OwnerWindow owner;  // never visible; the parent of the main dialog
  if (!owner.Create()) return;
  RunMainDialog(owner, diagnostics, connection);
}

}  // namespace
}  // namespace tessel

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  tessel::RunTessel();
  return 0;
}
