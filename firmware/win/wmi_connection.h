// The tray program's WMI connection to ROOT\WMI: COM on the calling thread, the process's COM
// security, the locator and the secured services object that the SMBIOS read and the command writer
// query. Used on the user-interface thread only.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <wbemidl.h>

#include <string>

#include "common/diagnostic_sink.h"
#include "winui/com_ptr.h"

namespace tessel::wmi {

// Returned by the firmware calls when there is no connection to use: never made, or lost and not made
// again. HRESULT text of "the object has disconnected", so that "Write fail! 80010108" says what
// happened.
inline constexpr int kNotConnected = static_cast<int>(RPC_E_DISCONNECTED);

class WmiConnection {
 public:
  // Each diagnostic line goes to standard output and to `diagnostics`.
  explicit WmiConnection(common::DiagnosticSink& diagnostics) : m_diagnostics(diagnostics) {}
  WmiConnection(const WmiConnection&) = delete;
  WmiConnection& operator=(const WmiConnection&) = delete;
  // A live connection keeps its references and COM for the process's life; only a teardown after a
  // failure gives them back.
  ~WmiConnection();

  // COM on this thread and the process's COM security, which the program's root sets up first, before
  // any window exists (the security must come before COM is used for anything). 1, or -1 after logging
  // the failing call; a failure here is not tried again by the first Initialize.
  int StartCom();
  // 1, or -1 after logging the failing call. Starts COM itself unless StartCom did.
  int Initialize();
  int Connect();
  // Releases the services object, then the locator, then leaves COM.
  void Teardown();
  // After a teardown: Initialize and Connect again, with the same calls and lines as at start; true
  // when connected. Without `reportFailure` a failing step writes its line but reports no event: an
  // outage's later reconnects are not reported again.
  bool Reconnect(bool reportFailure = true);

  [[nodiscard]] bool Connected() const { return m_services && !m_bTornDown; }
  // Connected once since the program started (and maybe torn down since).
  [[nodiscard]] bool WasConnected() const { return m_bWasConnected; }
  // Only while Connected().
  [[nodiscard]] IWbemServices* Services() const { return m_services.get(); }

  // Runs "SELECT * FROM <className>" (forward-only, returning at once). A failed query tears the
  // connection down; E_OUTOFMEMORY means the query never ran, and the connection stays.
  HRESULT Query(const char* className, winui::com_ptr<IEnumWbemClassObject>& enumerator);

 private:
  // One flushed line: `text`, then the last result in hexadecimal.
  void LogFailure(const char* text) const;
  void Log(const std::string& line) const;
  // To standard output.
  static void Print(const std::string& line);
  void LeaveCom();
  int EnterCom();

  common::DiagnosticSink& m_diagnostics;
  HRESULT m_lastResult = S_OK;
  winui::com_ptr<IWbemLocator> m_locator;
  winui::com_ptr<IWbemServices> m_services;
  bool m_bComStarted = false;
  bool m_bEarlyStartFailed = false;  // StartCom failed and logged it; the first Initialize fails at once
  bool m_bTornDown = false;
  bool m_bWasConnected = false;
  bool m_bReportFailures = true;
};

}  // namespace tessel::wmi
