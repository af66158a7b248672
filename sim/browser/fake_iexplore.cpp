// Stands in for iexplore.exe in tests: appends the command line it was started with, one line per
// start, to C:\tessel-sim\browser.log, and ends at once.
#include <windows.h>

#include <cstdio>

int main() {
  ::CreateDirectoryW(L"C:\\tessel-sim", nullptr);
  if (std::FILE* log = ::_wfopen(L"C:\\tessel-sim\\browser.log", L"a")) {
    std::fprintf(log, "%s\n", ::GetCommandLineA());
    std::fclose(log);
  }
  return 0;
}
