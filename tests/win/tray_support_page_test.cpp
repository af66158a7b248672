// Hot key 1's page for real under Wine: iexplore.exe started with the address and, where it cannot be
// started (Internet Explorer removed), the address itself opened by its scheme's handler; neither try
// shows the shell's own error box.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "resources/resource_ids.h"
#include "sim/common/notebook_logs.h"
#include "sim/common/win_process.h"
#include "tray/win/dialog_services.h"
#include "winui/dialog.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;

// A box of this process's (the shell's "cannot find" box would be one), closed so the test can end.
bool CloseOurBoxes() {
  bool found = false;
  for (HWND box = ::FindWindowExW(nullptr, nullptr, L"#32770", nullptr); box != nullptr;
       box = ::FindWindowExW(nullptr, box, L"#32770", nullptr)) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(box, &process);
    if (process != ::GetCurrentProcessId()) continue;
    found = true;
    ::PostMessageW(box, WM_CLOSE, 0, 0);
  }
  return found;
}

// The call's answer, from another thread: a box would keep it from returning.
std::uint32_t OpenWithoutABox(const std::function<std::uint32_t()>& open) {
  auto answer = std::async(std::launch::async, open);
  if (answer.wait_for(20s) == std::future_status::ready) return answer.get();
  ADD_FAILURE() << "the call did not return: a box is open? " << CloseOurBoxes();
  return answer.get();
}

// The http scheme's command, in the prefix's classes: our stand-in browser, handed the address.
void MakeTheStandInTheHttpHandler() {
  const std::wstring command = L"\"" + BinFolder() + L"fake_iexplore.exe\" \"%1\"";
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\http\\shell\\open\\ddeexec");
  ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\http\\shell\\open\\command", nullptr, REG_SZ,
                              command.c_str(), static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// Every iexplore.exe the shell could find: the system's copy (our stand-in) and the one its App Paths
// entry names.
void RemoveInternetExplorer() {
  ::DeleteFileW(L"C:\\windows\\system32\\iexplore.exe");
  ::DeleteFileW(L"C:\\Program Files\\Internet Explorer\\iexplore.exe");
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\iexplore.exe");
}

TEST(SupportPageShell, WithoutInternetExplorerTheAddressGoesToItsDefaultHandler) {
  const winui::Dialog neverCreated(IDD_TESSEL_DIALOG);
  SupportPageShell shell(neverCreated);
  const std::wstring address = L"http://help.example/keyhelp/?model=TV-1&serial=SN-2";

  ASSERT_TRUE(InstallFakeBrowser());
  EXPECT_EQ(OpenWithoutABox([&] { return shell.OpenSupportPage(address); }), 0U);
  EXPECT_NE(WaitForBrowser().find(" http://help.example/keyhelp/?model=TV-1&serial=SN-2"), std::string::npos);

  RemoveInternetExplorer();
  MakeTheStandInTheHttpHandler();
  ::DeleteFileW(kBrowserLog);
  EXPECT_NE(OpenWithoutABox([&] { return shell.OpenSupportPage(address); }), 0U) << "iexplore.exe still started";
  EXPECT_EQ(OpenWithoutABox([&] { return shell.OpenWithDefaultHandler(address); }), 0U);
  const std::string started = WaitForBrowser();
  EXPECT_NE(started.find("fake_iexplore.exe\" \"http://help.example/keyhelp/?model=TV-1&serial=SN-2\""),
            std::string::npos)
      << started;
}

}  // namespace
}  // namespace tessel::testing
