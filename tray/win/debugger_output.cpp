#include "tray/win/debugger_output.h"

#include <windows.h>

#include <string>

namespace tessel {

void DebuggerOutput::WriteLine(std::string_view line) {
  // The lines are the program's own English texts: ASCII, widened as they are. A debugger prints
  // what it gets without adding a line end.
  std::wstring text(kDebuggerLinePrefix);
  text.append(line.begin(), line.end());
  text += L'\n';
  ::OutputDebugStringW(text.c_str());
}

}  // namespace tessel
