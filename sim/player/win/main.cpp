// wine_player.exe: plays scenario files against the real binaries on the simulated notebook.
//   wine_player.exe [--tolerance MS] [--timeline|--tour] [--pictures FOLDER] [--no-check] [--keep] FILE...
// --tolerance  how far a time may be off on real time (default 150 ms)
// --timeline   print what the user did and what the notebook did, as it happens, in detail
// --tour       the same in the user's words, with a summary at the end
// --pictures   save the screen at each "screenshot" line into FOLDER, as .bmp
// --no-check   only play: do not compare with the file's outputs
// --keep       leave Tessel.exe running at the end (one file only)
// Several files are played one after the other, each in a process of its own (a fresh library), in
// the same Wine session; the exit code is 0 when none failed.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/player/win/wine_player.h"

namespace {

using scenario::wine::PlayOptions;
using scenario::wine::Verdict;

constexpr int kExitFailed = 1;
constexpr int kExitSkipped = 77;

// Linux paths reach Wine programs through drive Z:.
std::string WindowsPath(const std::string& path) { return path.starts_with('/') ? "Z:" + path : path; }

// One icon of ours in the notification area while several scenarios run: without one, Wine hides its
// tray window when a scenario's program ends, and the next program's icon waits about 2 s to show.
class TrayKeeper {
 public:
  TrayKeeper() {
    m_window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    m_icon.cbSize = sizeof(m_icon);
    m_icon.hWnd = m_window;
    m_icon.uID = 1;
    m_icon.uFlags = NIF_ICON | NIF_TIP;
    m_icon.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    std::wcscpy(m_icon.szTip, L"scenario player");
    ::Shell_NotifyIconW(NIM_ADD, &m_icon);
  }
  ~TrayKeeper() {
    ::Shell_NotifyIconW(NIM_DELETE, &m_icon);
    ::DestroyWindow(m_window);
  }
  TrayKeeper(const TrayKeeper&) = delete;
  TrayKeeper& operator=(const TrayKeeper&) = delete;

 private:
  HWND m_window = nullptr;
  NOTIFYICONDATAW m_icon{};
};

// Plays one file in a child process with our own options; its output goes where ours goes.
Verdict PlayInChild(const std::wstring& options, const std::string& file) {
  std::array<wchar_t, MAX_PATH> self{};
  ::GetModuleFileNameW(nullptr, self.data(), MAX_PATH);
  std::wstring commandLine =
      L"\"" + std::wstring(self.data()) + L"\" " + options + L"\"" + std::wstring(file.begin(), file.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  std::fflush(stdout);
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
    std::printf("[ FAIL ] %s: the player could not start for it\n", file.c_str());
    return Verdict::kFailed;
  }
  // The tray keeper's window stays answerable while the child plays.
  while (::MsgWaitForMultipleObjects(1, &child.hProcess, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
  DWORD code = kExitFailed;
  ::GetExitCodeProcess(child.hProcess, &code);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return code == 0 ? Verdict::kPassed : code == kExitSkipped ? Verdict::kSkipped : Verdict::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  PlayOptions options;
  std::wstring passOn;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tolerance" && i + 1 < argc) {
      options.toleranceMs = std::atof(argv[++i]);
      passOn += L"--tolerance " + std::to_wstring(options.toleranceMs) + L" ";
    } else if (arg == "--timeline") {
      options.timeline = true;
      passOn += L"--timeline ";
    } else if (arg == "--tour") {
      options.tour = true;
      passOn += L"--tour ";
    } else if (arg == "--pictures" && i + 1 < argc) {
      const std::string folder = WindowsPath(argv[++i]);
      options.pictures = std::wstring(folder.begin(), folder.end());
      passOn += L"--pictures \"" + options.pictures + L"\" ";
    } else if (arg == "--no-check") {
      options.check = false;
      passOn += L"--no-check ";
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr,
                   "usage: wine_player.exe [--tolerance MS] [--timeline|--tour] [--pictures FOLDER] [--no-check] "
                   "[--keep] FILE...\n");
      return 2;
    } else {
      files.push_back(WindowsPath(arg));
    }
  }
  if (files.empty()) {
    std::fprintf(stderr,
                 "usage: wine_player.exe [--tolerance MS] [--timeline|--tour] [--pictures FOLDER] [--no-check] "
                 "[--keep] FILE...\n");
    return 2;
  }
  if (files.size() == 1) {
    const Verdict verdict = scenario::wine::PlayScenarioFile(files[0], options);
    std::fflush(stdout);
    return verdict == Verdict::kPassed ? 0 : verdict == Verdict::kSkipped ? kExitSkipped : kExitFailed;
  }

  const TrayKeeper keeper;
  int passed = 0;
  int skipped = 0;
  std::vector<std::string> failed;
  for (const auto& file : files) {
    switch (PlayInChild(passOn, file)) {
      case Verdict::kPassed:
        ++passed;
        break;
      case Verdict::kSkipped:
        ++skipped;
        break;
      case Verdict::kFailed:
        failed.push_back(file);
        break;
    }
  }
  std::printf("%d scenarios passed, %zu failed, %d skipped\n", passed, failed.size(), skipped);
  for (const auto& file : failed) std::printf("  failed: %s\n", file.c_str());
  return failed.empty() ? 0 : kExitFailed;
}
