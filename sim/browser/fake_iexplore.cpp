// Stands in for iexplore.exe in tests: appends the command line it was started with, one line per
// start, to C:\tessel-sim\browser.log, and ends at once. A windowed program, as the browser is: no
// console window comes up for it (it would cover the screen in the tour's pictures).
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
  ::CreateDirectoryW(L"C:\\tessel-sim", nullptr);
  if (std::FILE* log = ::_wfopen(L"C:\\tessel-sim\\browser.log", L"a")) {
    std::fprintf(log, "%s\n", ::GetCommandLineA());
    std::fclose(log);
  }
  return 0;
}
