// The tray program's diagnostic lines on the system debugger output (OutputDebugStringW), which
// support tools such as DebugView show; each line carries the program's name in front. Nothing is
// written to disk.
#pragma once

#include "common/diagnostic_sink.h"

namespace tessel {

inline constexpr wchar_t kDebuggerLinePrefix[] = L"Tessel: ";

class DebuggerOutput final : public common::DiagnosticSink {
 public:
  void WriteLine(std::string_view line) override;
};

}  // namespace tessel
