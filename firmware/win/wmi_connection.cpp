#include "firmware/win/wmi_connection.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "firmware/wmi_calls.h"
#include "resources/event_ids.h"
#include "winui/unique_bstr.h"

namespace tessel::wmi {

WmiConnection::~WmiConnection() {
  // COM references live as long as the process and go with it: nothing is released at its end,
  // and COM stays initialised.
  static_cast<void>(m_services.detach());
  static_cast<void>(m_locator.detach());
}

void WmiConnection::LogFailure(const char* text) const {
  const std::string line = common::WithResult(text, static_cast<std::uint32_t>(m_lastResult));
  Print(line);
  if (!m_bReportFailures) {
    m_diagnostics.WriteLine(line);
    return;
  }
  // A failure is a fact for the event log as well as a line.
  m_diagnostics.Report({tessel::kEventWmiConnectionFailed.number,
                        static_cast<std::uint8_t>(tessel::kEventWmiConnectionFailed.type),
                        {line},
                        line});
}

void WmiConnection::Log(const std::string& line) const {
  Print(line);
  m_diagnostics.WriteLine(line);
}

void WmiConnection::Print(const std::string& line) {
  // printf rather than iostreams: the streams' static start-up would link the whole classic locale
  // into the program (about 720 KB of a 1 MB executable) for two diagnostic lines. A windowed program
  // has no standard output unless it is redirected, so each line goes to the diagnostic sinks too.
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void WmiConnection::LeaveCom() {
  if (m_bComStarted) ::CoUninitialize();
  m_bComStarted = false;
  m_bTornDown = true;
}

int WmiConnection::EnterCom() {
  HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  m_lastResult = hr;
  if (FAILED(hr)) {
    LogFailure("Failed to initialize COM library. Error code = 0x");
    return -1;
  }
  m_bComStarted = true;
  hr = ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                              nullptr, EOAC_NONE, nullptr);
  m_lastResult = hr;
  if (!ComSecuritySettled(hr, m_bWasConnected)) {
    LogFailure("Failed to initialize security. Error code = 0x");
    LeaveCom();
    return -1;
  }
  return 1;
}

int WmiConnection::StartCom() {
  if (m_bComStarted) return 1;
  const int started = EnterCom();
  m_bEarlyStartFailed = started < 0;
  return started;
}

int WmiConnection::Initialize() {
  // The start's failure was logged once, when it happened; a later reconnection tries afresh.
  if (std::exchange(m_bEarlyStartFailed, false)) return -1;
  if (!m_bComStarted && EnterCom() < 0) return -1;
  HRESULT hr =
      ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, m_locator.put_void());
  m_lastResult = hr;
  if (FAILED(hr)) {
    static_cast<void>(m_locator.detach());  // a failed call hands out no reference to release
    LogFailure("Failed to create IWbemLocator object. Err code = 0x");
    LeaveCom();
    return -1;
  }
  return 1;
}

int WmiConnection::Connect() {
  if (!m_locator) return -1;
  const auto ns = winui::make_bstr(L"ROOT\\WMI");
  HRESULT hr = m_locator->ConnectServer(ns.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, m_services.put());
  m_lastResult = hr;
  if (FAILED(hr)) {
    static_cast<void>(m_services.detach());  // a failed call hands out no reference to release
    LogFailure("Could not connect. Error code = 0x");
    m_locator.reset();
    LeaveCom();
    return -1;
  }
  Log("Connected to ROOT\\WMI WMI namespace");
  hr = ::CoSetProxyBlanket(m_services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  m_lastResult = hr;
  if (FAILED(hr)) {
    LogFailure("Could not set proxy blanket. Error code = 0x");
    Teardown();
    return -1;
  }
  m_bTornDown = false;
  m_bWasConnected = true;
  return 1;
}

bool WmiConnection::Reconnect(bool reportFailure) {
  m_bReportFailures = reportFailure;
  const bool connected = Initialize() == 1 && Connect() == 1;
  m_bReportFailures = true;
  return connected;
}

void WmiConnection::Teardown() {
  m_services.reset();
  m_locator.reset();
  LeaveCom();
}

HRESULT WmiConnection::Query(const char* className, winui::com_ptr<IEnumWbemClassObject>& enumerator) {
  // "SELECT * FROM %s" formatted into a 64-character buffer: the firmware's class names are short.
  std::array<char, 64> narrow{};
  std::snprintf(narrow.data(), narrow.size(), "SELECT * FROM %s", className);
  std::array<wchar_t, 64> wide{};
  std::copy_n(narrow.begin(), narrow.size(), wide.begin());
  const auto language = winui::make_bstr(L"WQL");
  const auto query = winui::make_bstr(wide.data());
  if (!language || !query) return E_OUTOFMEMORY;
  m_lastResult = m_services->ExecQuery(
      language.get(), query.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, enumerator.put());
  if (FAILED(m_lastResult)) Teardown();
  return m_lastResult;
}

}  // namespace tessel::wmi
