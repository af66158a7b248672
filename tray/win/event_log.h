// The tray program's facts in the Application event log, source "Tessel", with the ids and strings
// of its message table (resources/tessel_events.mc). Lines without an id stay on the debugger output.
#pragma once

#include "common/diagnostic_sink.h"
#include "winui/unique_handle.h"

namespace tessel {

class EventLog final : public common::DiagnosticSink {
 public:
  // The source need not be registered for a report to be written: the installer registers it so that
  // the event viewer finds the texts in the program's message table.
  EventLog();

  void WriteLine(std::string_view /*line*/) override {}
  void Report(const common::DiagnosticFact& fact) override;

 private:
  winui::unique_event_source m_source;
};

}  // namespace tessel
