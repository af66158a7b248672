/*
 * Writes diagnostic facts to the Windows event log. The constructor opens the event source once,
 * and each Report maps the fact's type, widens its strings to UTF-16 and passes them on as the
 * event's insertion strings. Without a source handle Report does nothing, and a failed write is
 * not reported to the caller.
 */
#include "tray/win/event_log.h"

#include <windows.h>

#include <string>
#include <vector>

#include "resources/event_ids.h"
#include "tessel_events.h"

namespace tessel {
namespace {

// Each id of the program's events is the one its message table was compiled with.
static_assert(MessageId(kEventStarted) == MSG_TESSEL_STARTED);
static_assert(MessageId(kEventEnded) == MSG_TESSEL_ENDED);
static_assert(MessageId(kEventWmiConnectionFailed) == MSG_WMI_CONNECTION_FAILED);
static_assert(MessageId(kEventFirmwareWriteFailed) == MSG_FIRMWARE_WRITE_FAILED);
static_assert(MessageId(kEventSmbiosReadFailed) == MSG_SMBIOS_READ_FAILED);
static_assert(MessageId(kEventHotKeyWriteFailed) == MSG_HOT_KEY_WRITE_FAILED);
static_assert(MessageId(kEventModeFileWriteFailed) == MSG_MODE_FILE_WRITE_FAILED);
static_assert(MessageId(kEventSupportPageFailed) == MSG_SUPPORT_PAGE_FAILED);
static_assert(MessageId(kEventPolicyApplied) == MSG_POLICY_APPLIED);
static_assert(MessageId(kEventPolicyIgnored) == MSG_POLICY_IGNORED);

WORD ReportType(EventType type) {
  switch (type) {
    case EventType::Error:
      return EVENTLOG_ERROR_TYPE;
    case EventType::Warning:
      return EVENTLOG_WARNING_TYPE;
    case EventType::Information:
      break;
  }
  // Information is also the answer for a number outside the enumeration, which the cast in Report
  // lets through.
  return EVENTLOG_INFORMATION_TYPE;
}

// The strings are the program's own texts and numbers, and firmware or policy texts: UTF-8.
std::wstring Wide(const std::string& text) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted; an
  // empty text gives 0 and so an empty string.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

EventLog::EventLog() : m_source(::RegisterEventSourceW(nullptr, kEventSourceName)) {}

void EventLog::Report(const common::DiagnosticFact& fact) {
  if (!m_source) return;
  const EventId id{fact.number, static_cast<EventType>(fact.type)};
  std::vector<std::wstring> strings;
  strings.reserve(fact.strings.size());
  for (const auto& text : fact.strings) strings.push_back(Wide(text));
  // These pointers refer to the buffers inside `strings`, which must stay unchanged until
  // ReportEventW has returned.
  std::vector<LPCWSTR> pointers;
  pointers.reserve(strings.size());
  for (const auto& text : strings) pointers.push_back(text.c_str());
  ::ReportEventW(m_source.get(), ReportType(id.type), 0, MessageId(id), nullptr, static_cast<WORD>(pointers.size()), 0,
                 pointers.empty() ? nullptr : pointers.data(), nullptr);
}

}  // namespace tessel
