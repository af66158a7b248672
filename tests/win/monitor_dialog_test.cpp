// The monitor dialog for real, in this process: its template, its log rows, its buttons and the
// configuration file they write, and rows that come from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "monitor/win/monitor_dialog.h"
#include "monitor_ids.h"
#include "tests/win/monitor_test_support.h"

namespace huxel::testing {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kEncoded16[] = L"TQBRAEEAcwBBAEQAWQBBAA==";  // "1,6"
constexpr wchar_t kEncodedPad[] =
    L"VQBBAEIAaABBAEcAUQBBAEwAQQBBAHcAQQBEAFEAQQBSAGcAQQB6AEEAQwB3AEEATQBBAEEAdwBBAEQAQQBBAE0AUQBBAD0A";

class MonitorDialog : public ::testing::Test {
 protected:
  void SetUp() override { Open(); }

  void Open() {
    monitor = CreateMonitor(::GetModuleHandleW(nullptr), host, devices, [this] { return iniPath; });
    ASSERT_NE(monitor, nullptr);
    host.monitor = monitor.get();
  }

  HWND Item(int id) const { return ::GetDlgItem(monitor->hwnd(), id); }
  HWND Log() const { return Item(IDC_MONITOR_LOG); }
  HWND DeviceList() const { return Item(IDC_MONITOR_DEVICE_LIST); }
  // The controls are hidden and disabled, so the click comes as the notification a click would send.
  void Click(int id) const {
    ::SendMessageW(monitor->hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
  }
  void Type(int id, const wchar_t* text) const { ::SetWindowTextW(Item(id), text); }
  void SetChecked(bool checked) const {
    ::SendMessageW(Item(IDC_MONITOR_TPMX), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  // The log as shown once the queued rows are in.
  std::vector<Texts> LogRows() const {
    monitor->FlushRows();
    std::vector<Texts> rows;
    for (int i = 0; i < RowCount(Log()); ++i) rows.push_back(RowTexts(Log(), i));
    return rows;
  }
  int LogRowCount() const {
    monitor->FlushRows();
    return RowCount(Log());
  }
  void WriteIni(const wchar_t* key, const wchar_t* value) const {
    ::WritePrivateProfileStringW(L"Setup", key, value, iniPath.c_str());
  }

  DeviceTable devices;
  RecordingHost host{devices};
  TempFolder folder;
  std::wstring iniPath = folder.File(L"Huxel.ini");
  std::unique_ptr<xMonitor> monitor;
};

// A keyboard-layout row: the index, then up to nine texts, the rest of the ten columns empty.
Texts KeyboardRow(Texts texts) {
  texts.resize(10);
  return texts;
}

TEST_F(MonitorDialog, TemplateHasEveryControlInLayoutOrderWithItsTextStylePlaceAndState) {
  struct Control {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    RECT place;  // dialog units: left, top, width, height
    bool visible;
    DWORD style;     // bits that must be set
    DWORD typeMask;  // the control's type bits, and their value
    DWORD type;
    bool border;
  };
  constexpr DWORD kEditStyle = ES_CENTER | ES_AUTOHSCROLL | WS_TABSTOP;
  constexpr DWORD kUpperEdit = kEditStyle | ES_UPPERCASE;
  constexpr DWORD kButtonType = 0xF;
  constexpr int kStatic = -1;
  // The visible controls first, in the order of the layout, each unlabelled one after its label; then
  // the hidden editors, group by group.
  const Control expected[] = {
      {kStatic, L"Static", L"Log :", {7, 7, 40, 10}, false, 0, SS_TYPEMASK, SS_LEFT, false},
      {IDC_MONITOR_LOG, L"SysListView32", L"", {7, 7, 410, 239}, true, WS_TABSTOP, LVS_TYPEMASK, LVS_REPORT, true},
      {kStatic, L"Static", L"Touch Pad :", {7, 276, 40, 10}, true, 0, SS_TYPEMASK, SS_RIGHT, false},
      {IDC_MONITOR_TOUCHPAD_PARENT, L"Edit", L"", {50, 274, 64, 14}, true, kEditStyle | ES_READONLY, 0, 0, true},
      {kStatic, L"Static", L"KB :", {119, 276, 20, 10}, true, 0, SS_TYPEMASK, SS_RIGHT, false},
      {IDC_MONITOR_KEYBOARD_PARENT, L"Edit", L"", {142, 274, 64, 14}, true, kEditStyle | ES_READONLY, 0, 0, true},
      {IDC_MONITOR_TPMX,
       L"Button",
       L"TPMX flag",
       {371, 247, 43, 12},
       true,
       WS_TABSTOP,
       kButtonType,
       BS_AUTOCHECKBOX,
       false},
      {IDOK, L"Button", L"OK", {370, 262, 43, 27}, true, WS_TABSTOP, kButtonType, BS_DEFPUSHBUTTON, false},
      {kStatic, L"Static", L"Devices :", {7, 186, 40, 10}, false, 0, SS_TYPEMASK, SS_LEFT, false},
      {IDC_MONITOR_DEVICE_LIST,
       L"SysListView32",
       L"",
       {7, 186, 201, 83},
       false,
       WS_TABSTOP,
       LVS_TYPEMASK,
       LVS_REPORT,
       true},
      {kStatic, L"Button", L"", {212, 185, 205, 60}, false, 0, kButtonType, BS_GROUPBOX, false},
      {kStatic, L"Static", L"Device Name :", {210, 196, 54, 10}, false, 0, SS_TYPEMASK, SS_RIGHT, false},
      {IDC_MONITOR_DEVICE_NAME, L"Edit", L"", {273, 193, 83, 16}, false, kEditStyle, 0, 0, true},
      {kStatic, L"Static", L"VID :", {246, 213, 18, 10}, false, 0, SS_TYPEMASK, SS_RIGHT, false},
      {IDC_MONITOR_VID, L"Edit", L"", {273, 210, 83, 16}, false, kUpperEdit, 0, 0, true},
      {kStatic, L"Static", L"PID :", {246, 229, 18, 10}, false, 0, SS_TYPEMASK, SS_RIGHT, false},
      {IDC_MONITOR_PID, L"Edit", L"", {273, 226, 83, 16}, false, kUpperEdit, 0, 0, true},
      {IDC_MONITOR_ADD, L"Button", L"Add", {373, 198, 33, 16}, false, WS_TABSTOP, kButtonType, BS_PUSHBUTTON, false},
      {IDC_MONITOR_DEL, L"Button", L"Del", {373, 220, 33, 16}, false, WS_TABSTOP, kButtonType, BS_PUSHBUTTON, false},
      {IDC_MONITOR_BATTERY,
       L"Button",
       L"Battery",
       {215, 215, 28, 22},
       false,
       WS_TABSTOP,
       kButtonType,
       BS_PUSHBUTTON,
       false},
      {kStatic, L"Button", L"", {212, 248, 150, 43}, false, 0, kButtonType, BS_GROUPBOX, false},
      {kStatic, L"Static", L"UsagePage :", {213, 259, 43, 10}, false, 0, SS_TYPEMASK, SS_RIGHT, false},
      {IDC_MONITOR_USAGE_PAGE, L"Edit", L"", {261, 256, 45, 16}, false, kUpperEdit, 0, 0, true},
      {kStatic, L"Static", L"Usage :", {213, 275, 43, 10}, false, 0, SS_TYPEMASK, SS_RIGHT, false},
      {IDC_MONITOR_USAGE, L"Edit", L"", {261, 272, 45, 16}, false, kUpperEdit, 0, 0, true},
      {IDC_MONITOR_MODIFY,
       L"Button",
       L"Modify",
       {316, 261, 33, 22},
       false,
       WS_TABSTOP,
       kButtonType,
       BS_PUSHBUTTON,
       false},
      {IDC_MONITOR_MASK, L"Button", L"X", {212, 284, 17, 14}, false, WS_TABSTOP, kButtonType, BS_PUSHBUTTON, false},
      {IDC_MONITOR_UNMASK, L"Button", L"O", {231, 284, 17, 14}, false, WS_TABSTOP, kButtonType, BS_PUSHBUTTON, false},
  };
  const HWND dialog = monitor->hwnd();
  HWND control = ::GetWindow(dialog, GW_CHILD);
  for (const Control& c : expected) {
    ASSERT_NE(control, nullptr) << "missing control " << c.id;
    const std::wstring what = std::wstring(c.className) + L" " + c.text + L" " + std::to_wstring(c.id);
    EXPECT_EQ(::GetDlgCtrlID(control), c.id) << what.c_str();
    wchar_t className[64]{};
    ::GetClassNameW(control, className, 64);
    EXPECT_EQ(::lstrcmpiW(className, c.className), 0) << what.c_str();
    if (c.id != IDC_MONITOR_DEVICE_LIST && c.id != IDC_MONITOR_LOG) {
      EXPECT_EQ(WindowText(control), c.text) << what.c_str();
    }
    const auto style = static_cast<DWORD>(::GetWindowLongW(control, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(::GetWindowLongW(control, GWL_EXSTYLE));
    EXPECT_EQ((style & WS_VISIBLE) != 0, c.visible) << what.c_str();
    // Hidden means hidden and disabled; only Del follows the device count, and the table is empty.
    EXPECT_EQ(::IsWindowEnabled(control) != FALSE, c.visible) << what.c_str();
    EXPECT_EQ(style & c.style, c.style) << what.c_str();
    EXPECT_EQ(style & c.typeMask, c.type) << what.c_str();
    if (c.border) {
      EXPECT_TRUE((style & WS_BORDER) != 0 || (exStyle & WS_EX_CLIENTEDGE) != 0) << what.c_str();
    }
    // The dialog manager converts position and size each on its own: {x, y, width, height}.
    RECT place = c.place;
    ::MapDialogRect(dialog, &place);
    RECT actual{};
    ::GetWindowRect(control, &actual);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, place.left) << what.c_str();
    EXPECT_EQ(actual.top, place.top) << what.c_str();
    EXPECT_EQ(actual.right - actual.left, place.right) << what.c_str();
    EXPECT_EQ(actual.bottom - actual.top, place.bottom) << what.c_str();
    control = ::GetWindow(control, GW_HWNDNEXT);
  }
  EXPECT_EQ(control, nullptr) << "more controls than the template has";
}

TEST_F(MonitorDialog, IsAShownModelessPopupWithCaptionAndFontWithoutParentOrSystemMenu) {
  const HWND dialog = monitor->hwnd();
  EXPECT_EQ(WindowText(dialog), L"Huxel Monitor");
  const auto style = static_cast<DWORD>(::GetWindowLongW(dialog, GWL_STYLE));
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | DS_MODALFRAME), DWORD{WS_POPUP | WS_CAPTION | DS_MODALFRAME});
  EXPECT_EQ(style & WS_SYSMENU, 0u);
  EXPECT_TRUE(::IsWindowVisible(dialog));
  EXPECT_EQ(::GetParent(dialog), nullptr);
  EXPECT_EQ(::GetWindow(dialog, GW_OWNER), nullptr);
  RECT size{0, 0, 424, 298};
  ::MapDialogRect(dialog, &size);
  RECT client{};
  ::GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof(font), &font);
  EXPECT_STREQ(font.lfFaceName, L"MS Shell Dlg");
  const HDC screen = ::GetDC(nullptr);
  EXPECT_EQ(font.lfHeight, -::MulDiv(8, ::GetDeviceCaps(screen, LOGPIXELSY), 72));
  ::ReleaseDC(nullptr, screen);
  // OnInitDialog: the box checked, the device list's columns, the log without columns.
  EXPECT_EQ(::SendMessageW(Item(IDC_MONITOR_TPMX), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(ColumnTitles(DeviceList()), (Texts{L"Device Name", L"VID", L"PID"}));
  EXPECT_TRUE(ColumnTitles(Log()).empty());
}

TEST_F(MonitorDialog, ParentCallsChooseTheLayoutAndShowTheHandleWithoutStaleColumns) {
  const Texts keyboard{L"####",   L"Function", L"BYTE 0", L"BYTE 1", L"BYTE 2",
                       L"BYTE 3", L"BYTE 4",   L"BYTE 5", L"BYTE 6", L"BYTE 7"};
  const Texts touchPad{L"###",    L"Cust.", L"X_MV",  L"Y_MV",  L"Finger",  L"Op",    L"XY1_Hi", L"X1_Lo",
                       L"Y1_Lo.", L"ID",    L"Attr.", L"Cust.", L"XY2_Hi.", L"X2_Lo", L"Y2_Lo"};
  monitor->SetKeyboardParent(static_cast<std::uintptr_t>(0x00007FF612345678ULL));
  EXPECT_EQ(ColumnTitles(Log()), keyboard);
  EXPECT_EQ(WindowText(Item(IDC_MONITOR_KEYBOARD_PARENT)), L"0x12345678");
  monitor->AddPostRow(0x3A, 1);

  monitor->SetTouchPadParent(0xBEEF);
  EXPECT_EQ(ColumnTitles(Log()), touchPad);
  EXPECT_EQ(WindowText(Item(IDC_MONITOR_TOUCHPAD_PARENT)), L"0x0000BEEF");
  EXPECT_EQ(LogRowCount(), 0) << "a new layout starts an empty log";

  monitor->AddPostRow(0x3B, 0);
  monitor->SetKeyboardParent(0x10);
  EXPECT_EQ(ColumnTitles(Log()), keyboard) << "no touch-pad column may stay behind";
  EXPECT_EQ(WindowText(Item(IDC_MONITOR_KEYBOARD_PARENT)), L"0x00000010");
  EXPECT_EQ(WindowText(Item(IDC_MONITOR_TOUCHPAD_PARENT)), L"0x0000BEEF");
  EXPECT_EQ(LogRowCount(), 0);
  monitor->AddPostRow(0x3C, 1);
  EXPECT_EQ(LogRows(), (std::vector<Texts>{KeyboardRow({L"0", L"PostMsgToUI", L"3C", L"01"})}));

  monitor->SetLogColumns(3);  // not a layout: nothing changes
  EXPECT_EQ(ColumnTitles(Log()), keyboard);
  EXPECT_EQ(LogRowCount(), 1);
}

TEST_F(MonitorDialog, EveryRowKindLandsWithItsTextsInTheKeyboardLayout) {
  monitor->SetKeyboardParent(1);
  const std::vector<std::uint8_t> f1f2{0x00, 0x00, 0x3A, 0x3B, 0x00, 0x00, 0x00, 0x00};
  const std::vector<std::uint8_t> consumer{0x01, 0xE2, 0x00};
  monitor->AddRawKeyRow(f1f2, 0);
  monitor->AddPostRow(0x3A, 1);
  monitor->AddPostRow(0x3B, 1);
  monitor->AddRawKeyRow(consumer, 1);
  monitor->AddRawKeyRow(consumer, 2);
  monitor->AddDeviceRow(DeviceEvent::StandardDevice);
  monitor->AddModeRow(0);
  monitor->AddModeRow(1);
  monitor->AddModeRow(2);
  monitor->AddDeviceRow(DeviceEvent::PlugOut);
  monitor->AddDeviceRow(DeviceEvent::PlugIn);
  monitor->AddDeviceRow(DeviceEvent::ElanDevice);
  monitor->AddBatteryRow(0x64);
  EXPECT_EQ(LogRows(), (std::vector<Texts>{
                           KeyboardRow({L"0", L"Special", L"00", L"00", L"3A", L"3B", L"00", L"00", L"00", L"00"}),
                           KeyboardRow({L"1", L"PostMsgToUI", L"3A", L"01"}),
                           KeyboardRow({L"2", L"PostMsgToUI", L"3B", L"01"}),
                           KeyboardRow({L"3", L"Standard", L"01", L"E2", L"00"}),
                           KeyboardRow({L"4", L"", L"01", L"E2", L"00"}),
                           KeyboardRow({L"5", L"6001"}),
                           KeyboardRow({L"6", L"Special Mode"}),
                           KeyboardRow({L"7", L"Standard Mode"}),
                           KeyboardRow({L"8"}),
                           KeyboardRow({L"9", L"Device Plug-Out"}),
                           KeyboardRow({L"10", L"Device Plug-In"}),
                           KeyboardRow({L"11", L"6003"}),
                           KeyboardRow({L"12", L"Battery Status", L"64"}),
                       }));
}

TEST_F(MonitorDialog, TouchPadLayoutShowsABlockInItsFourteenByteColumns) {
  monitor->SetTouchPadParent(2);
  std::vector<std::uint8_t> block(20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(0xA0 + i);
  monitor->AddRawTouchRow(block);
  monitor->AddPostRow(0x40, 0);
  EXPECT_EQ(
      LogRows(),
      (std::vector<Texts>{
          {L"0", L"A0", L"A1", L"A2", L"A3", L"A4", L"A5", L"A6", L"A7", L"A8", L"A9", L"AA", L"AB", L"AC", L"AD"},
          {L"1", L"PostMsgToUI", L"40", L"00", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L""}}));
}

TEST_F(MonitorDialog, Column1FitsHeaderAndContentsAsTheListWouldSizeItAndNewRowsComeIntoView) {
  monitor->SetKeyboardParent(1);
  const HWND log = Log();
  const auto column1 = [log] { return static_cast<int>(::SendMessageW(log, LVM_GETCOLUMNWIDTH, 1, 0)); };
  const int headerOnly = column1();
  monitor->AddDeviceRow(DeviceEvent::PlugOut);
  monitor->FlushRows();
  const int plugOut = static_cast<int>(::SendMessageW(log, LVM_GETSTRINGWIDTHW, 0, LPARAM(L"Device Plug-Out")));
  EXPECT_GT(column1(), headerOnly);
  EXPECT_GE(column1(), plugOut);
  for (int i = 0; i < 300; ++i) {
    monitor->AddPostRow(0x3A, 1);
    monitor->AddBatteryRow(0x10);
  }
  monitor->FlushRows();
  const int ours = column1();
  ::SendMessageW(log, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
  EXPECT_EQ(ours, column1()) << "the width the list's own sizing gives";

  const int last = RowCount(log) - 1;
  const auto top = static_cast<int>(::SendMessageW(log, LVM_GETTOPINDEX, 0, 0));
  const auto perPage = static_cast<int>(::SendMessageW(log, LVM_GETCOUNTPERPAGE, 0, 0));
  EXPECT_GT(top, 0);
  EXPECT_LE(last, top + perPage) << "the last row is in view";
}

// Each column at least as wide as its title and the header's margins (6 px on either side at 100 %), so
// that its header shows the title whole: both log layouts, before rows and after, and the device list.
TEST_F(MonitorDialog, EveryHeaderShowsItsTitleWhole) {
  const auto checkColumns = [](HWND list, const char* what) {
    const Texts titles = ColumnTitles(list);
    ASSERT_FALSE(titles.empty()) << what;
    for (std::size_t i = 0; i < titles.size(); ++i) {
      const auto width = static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, i, 0));
      const auto title =
          static_cast<int>(::SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(titles[i].c_str())));
      // The margins grow with the list's scale (150 % when the tests run at LogPixels 144).
      EXPECT_GT(width, title + ::MulDiv(12, static_cast<int>(::GetDpiForWindow(list)), 96)) << what << " column " << i;
    }
  };
  monitor->SetTouchPadParent(1);
  checkColumns(Log(), "touch pad");
  monitor->SetKeyboardParent(1);
  checkColumns(Log(), "keyboard");
  monitor->AddModeRow(0);
  monitor->AddBatteryRow(1);
  monitor->FlushRows();
  checkColumns(Log(), "keyboard with rows");
  checkColumns(DeviceList(), "devices");
}

// Column widths are pixels: after a change of scale (which Windows sends to a per-monitor aware dialog
// moved to a monitor of another scale) every column of both lists is fitted again, once the dialog
// manager has scaled the dialog.
TEST_F(MonitorDialog, AChangeOfScaleFitsEveryColumnAgain) {
  monitor->SetKeyboardParent(1);
  monitor->AddDeviceRow(DeviceEvent::PlugOut);
  monitor->FlushRows();
  const auto widths = [](HWND list) {
    std::vector<int> found;
    for (std::size_t i = 0; i < ColumnTitles(list).size(); ++i) {
      found.push_back(static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, i, 0)));
    }
    return found;
  };
  const std::vector<int> logFitted = widths(Log());
  const std::vector<int> devicesFitted = widths(DeviceList());
  // As the old scale's pixels would be at a larger new one.
  for (const HWND list : {Log(), DeviceList()}) {
    for (std::size_t i = 0; i < ColumnTitles(list).size(); ++i) {
      ::SendMessageW(list, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(8, 0));
    }
  }
  const HWND dialog = monitor->hwnd();
  RECT place{};
  ::GetWindowRect(dialog, &place);
  const UINT dpi = ::GetDpiForWindow(dialog);
  ::SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&place));
  EXPECT_TRUE(PumpUntil([&] { return widths(Log()).front() != 8; }, 5s));
  // The list gives its last column the room the others leave, which depends on when it was sized: that
  // one only has to show its title whole.
  for (const auto& [list, fitted] : {std::pair{Log(), logFitted}, std::pair{DeviceList(), devicesFitted}}) {
    std::vector<int> now = widths(list);
    ASSERT_EQ(now.size(), fitted.size());
    const std::wstring last = ColumnTitles(list).back();
    const auto title =
        static_cast<int>(::SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(last.c_str())));
    EXPECT_GT(now.back(), title + ::MulDiv(12, static_cast<int>(dpi), 96));
    now.pop_back();
    EXPECT_EQ(now, std::vector<int>(fitted.begin(), fitted.end() - 1));
  }
}

// What a screen reader names each control by, found as Active Accessibility finds it: a button's own
// caption; for an edit or a list, the nearest static before it in the z-order (which is the tab
// order), the search stopping at a control that starts a group of tab stops.
std::wstring AccessibleName(HWND control) {
  wchar_t className[64]{};
  ::GetClassNameW(control, className, 64);
  if (::lstrcmpiW(className, L"Button") == 0) return WindowText(control);
  for (HWND before = ::GetWindow(control, GW_HWNDPREV); before != nullptr; before = ::GetWindow(before, GW_HWNDPREV)) {
    ::GetClassNameW(before, className, 64);
    if (::lstrcmpiW(className, L"Static") == 0) return WindowText(before);
    const auto style = static_cast<DWORD>(::GetWindowLongW(before, GWL_STYLE));
    if ((style & (WS_GROUP | WS_TABSTOP)) == (WS_GROUP | WS_TABSTOP)) break;
  }
  return L"";
}

TEST_F(MonitorDialog, EveryControlHasTheNameAScreenReaderFindsForIt) {
  const std::map<int, std::wstring> expected = {
      {IDC_MONITOR_LOG, L"Log :"},
      {IDC_MONITOR_TOUCHPAD_PARENT, L"Touch Pad :"},
      {IDC_MONITOR_KEYBOARD_PARENT, L"KB :"},
      {IDC_MONITOR_TPMX, L"TPMX flag"},
      {IDOK, L"OK"},
      {IDC_MONITOR_DEVICE_LIST, L"Devices :"},
      {IDC_MONITOR_DEVICE_NAME, L"Device Name :"},
      {IDC_MONITOR_VID, L"VID :"},
      {IDC_MONITOR_PID, L"PID :"},
      {IDC_MONITOR_ADD, L"Add"},
      {IDC_MONITOR_DEL, L"Del"},
      {IDC_MONITOR_BATTERY, L"Battery"},
      {IDC_MONITOR_USAGE_PAGE, L"UsagePage :"},
      {IDC_MONITOR_USAGE, L"Usage :"},
      {IDC_MONITOR_MODIFY, L"Modify"},
      {IDC_MONITOR_MASK, L"X"},
      {IDC_MONITOR_UNMASK, L"O"},
  };
  std::map<int, std::wstring> found;
  for (HWND control = ::GetWindow(monitor->hwnd(), GW_CHILD); control != nullptr;
       control = ::GetWindow(control, GW_HWNDNEXT)) {
    const int id = ::GetDlgCtrlID(control);
    if (id == IDC_STATIC) continue;  // labels and frames, which take no focus
    found[id] = AccessibleName(control);
  }
  EXPECT_EQ(found, expected);
}

// The dialog opens on the log, and Tab goes through the shown controls as they are laid out: the log,
// the host's handles along the bottom from the left, the box and OK at the right; Shift+Tab goes back.
TEST_F(MonitorDialog, TheFocusStartsOnTheLogAndTabFollowsTheLayout) {
  const HWND dialog = monitor->hwnd();
  const std::vector<HWND> layout = {Log(), Item(IDC_MONITOR_TOUCHPAD_PARENT), Item(IDC_MONITOR_KEYBOARD_PARENT),
                                    Item(IDC_MONITOR_TPMX), Item(IDOK)};
  EXPECT_EQ(::GetFocus(), Log());
  EXPECT_EQ(::GetNextDlgTabItem(dialog, nullptr, FALSE), Log()) << "the first tab stop";
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const HWND next = layout[(i + 1) % layout.size()];
    EXPECT_EQ(::GetNextDlgTabItem(dialog, layout[i], FALSE), next) << "Tab from " << i;
    EXPECT_EQ(::GetNextDlgTabItem(dialog, next, TRUE), layout[i]) << "Shift+Tab to " << i;
  }
}

TEST_F(MonitorDialog, DoubleClickOnTheLogEmptiesItAndTheNextIndexIsZero) {
  monitor->SetKeyboardParent(1);
  for (int i = 0; i < 5; ++i) monitor->AddPostRow(0x3A, 1);
  ASSERT_EQ(LogRowCount(), 5);
  ::SendMessageW(Log(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 30));
  ::SendMessageW(Log(), WM_LBUTTONUP, 0, MAKELPARAM(20, 30));
  EXPECT_EQ(LogRowCount(), 0);
  EXPECT_EQ(ColumnTitles(Log()).size(), 10u) << "the columns stay";
  monitor->AddModeRow(0);
  EXPECT_EQ(LogRows(), (std::vector<Texts>{KeyboardRow({L"0", L"Special Mode"})}));
}

TEST_F(MonitorDialog, OkWithTheBoxUncheckedWritesRegUpAndDataButNoTpmxAndHidesTheDialogWhileRowsGoOn) {
  WriteIni(L"TPMX", L"1");
  WriteIni(L"Data4", L"stale");
  Type(IDC_MONITOR_DEVICE_NAME, L"Pad");
  Type(IDC_MONITOR_VID, L"04F3");
  Type(IDC_MONITOR_PID, L"0001");
  Click(IDC_MONITOR_ADD);
  Type(IDC_MONITOR_USAGE_PAGE, L"1");
  Type(IDC_MONITOR_USAGE, L"6");
  SetChecked(false);
  monitor->SetKeyboardParent(1);

  Click(IDOK);
  EXPECT_EQ(ProfileSection(iniPath, L"Setup"),
            (Texts{std::wstring(L"Data0=") + kEncodedPad, std::wstring(L"RegUP=") + kEncoded16}));
  EXPECT_TRUE(::IsWindow(monitor->hwnd()));
  EXPECT_FALSE(::IsWindowVisible(monitor->hwnd()));
  monitor->AddPostRow(0x3A, 1);
  EXPECT_EQ(LogRows(), (std::vector<Texts>{KeyboardRow({L"0", L"PostMsgToUI", L"3A", L"01"})}));
}

TEST_F(MonitorDialog, OkWithTheBoxCheckedWritesTpmxAndStaysOpen) {
  Click(IDOK);
  EXPECT_EQ(ProfileSection(iniPath, L"Setup"), (Texts{L"TPMX=1", L"RegUP=TABBAEEAPQA="}));
  EXPECT_TRUE(::IsWindowVisible(monitor->hwnd()));
}

TEST_F(MonitorDialog, OkWhoseDeleteFailsLeavesNoOldTpmxOrStaleData) {
  WriteIni(L"TPMX", L"1");
  WriteIni(L"Data4", L"stale");
  ::WritePrivateProfileStringW(L"Other", L"Kept", L"yes", iniPath.c_str());
  // Open without delete sharing: the file cannot be deleted, but it can still be written.
  const HANDLE held = ::CreateFileW(iniPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_FALSE(::DeleteFileW(iniPath.c_str()));
  SetChecked(false);
  Click(IDOK);
  ::CloseHandle(held);
  EXPECT_EQ(ProfileSection(iniPath, L"Setup"), (Texts{L"RegUP=TABBAEEAPQA="}));
}

// Polls from a thread of the test until `found` gives a window or the time-out passes; null then.
template <typename Finder>
HWND WaitFor(Finder found, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const HWND window = found()) return window;
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    ::Sleep(20);
  }
}

// A message box of this process with the monitor's caption, owned by `owner`, found from another
// thread while the dialog's thread is inside it: its text is read, then it is closed with OK.
std::optional<std::wstring> CloseMonitorMessageBox(HWND owner) {
  const HWND box = WaitFor(
      [owner] {
        HWND found = nullptr;
        while ((found = ::FindWindowExW(nullptr, found, L"#32770", L"Huxel Monitor")) != nullptr) {
          if (found != owner && ::GetWindow(found, GW_OWNER) == owner && ::IsWindowVisible(found)) return found;
        }
        return HWND{nullptr};
      },
      10s);
  if (box == nullptr) return std::nullopt;
  std::wstring text = WindowText(::GetDlgItem(box, 0xFFFF));
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, IDOK)));
  return text;
}

// The file of a per-machine installation cannot be written by its users. Under Wine, whose files belong
// to a Linux user that may write anything, a file held open without write sharing is what cannot be
// written (a read-only attribute would only stop its deletion there).
TEST_F(MonitorDialog, OkOrModifyThatCannotWriteTheFileSaysSoWithThePathAndTheReasonAndTheDialogStays) {
  WriteIni(L"TPMX", L"1");
  WriteIni(L"Data4", L"kept");
  const Texts before = ProfileSection(iniPath, L"Setup");
  HANDLE held = ::CreateFileW(iniPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_FALSE(::WritePrivateProfileStringW(L"Setup", L"Probe", L"1", iniPath.c_str()));
  const DWORD error = ::GetLastError();
  wchar_t reason[256] = {};
  ASSERT_NE(::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason, 256,
                             nullptr),
            0u)
      << error;
  std::wstring expectedReason(reason);
  while (!expectedReason.empty() && (expectedReason.back() == L'\n' || expectedReason.back() == L'\r')) {
    expectedReason.pop_back();
  }
  SetChecked(false);
  for (const int button : {IDOK, IDC_MONITOR_MODIFY}) {
    std::optional<std::wstring> text;
    std::thread closer([&text, this] { text = CloseMonitorMessageBox(monitor->hwnd()); });
    Click(button);  // returns once the box is closed
    closer.join();
    ASSERT_TRUE(text.has_value()) << "no message box for button " << button;
    EXPECT_NE(text->find(iniPath), std::wstring::npos) << button;
    EXPECT_NE(text->find(expectedReason), std::wstring::npos) << button;
    EXPECT_TRUE(::IsWindowVisible(monitor->hwnd())) << "not hidden as if saved: " << button;
    EXPECT_EQ(::SendMessageW(Item(IDC_MONITOR_TPMX), BM_GETCHECK, 0, 0), BST_UNCHECKED) << "the dialog as it was";
    EXPECT_EQ(ProfileSection(iniPath, L"Setup"), before);
  }
  ::CloseHandle(held);
  Click(IDOK);
  EXPECT_FALSE(::IsWindowVisible(monitor->hwnd())) << "a file that can be written: saved and hidden";
  EXPECT_EQ(ProfileSection(iniPath, L"Setup"), (Texts{L"RegUP=TABBAEEAPQA="}));
}

// Tab and Shift+Tab move the focus, Esc hides without saving and Enter presses OK, while this thread is
// inside a modal loop that calls IsDialogMessage for its own box only, as the host's is.
TEST_F(MonitorDialog, TabEscAndEnterReachTheMonitorInsideAHostsModalLoop) {
  WriteIni(L"Data4", L"kept");
  const Texts before = ProfileSection(iniPath, L"Setup");
  const HWND dialog = monitor->hwnd();
  const DWORD uiThread = ::GetCurrentThreadId();
  ::SetFocus(Item(IDC_MONITOR_TPMX));
  SetChecked(false);
  struct Seen {
    std::vector<HWND> focus;
    bool hiddenByEsc = false;
    Texts afterEsc;
    bool hiddenByEnter = false;
  } seen;
  std::thread driver([&] {
    const auto threadInfo = [uiThread] {
      GUITHREADINFO info{};
      info.cbSize = sizeof(info);
      ::GetGUIThreadInfo(uiThread, &info);
      return info;
    };
    const auto focus = [&threadInfo] { return threadInfo().hwndFocus; };
    const auto press = [&](UINT key) {
      const HWND target = focus() != nullptr && ::IsChild(dialog, focus()) ? focus() : dialog;
      ::PostMessageW(target, WM_KEYDOWN, key, 1);
      ::PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
    };
    const auto focusMoves = [&](HWND from) {
      WaitFor([&] { return focus() != from ? focus() : HWND{nullptr}; }, 5s);
      seen.focus.push_back(focus());
    };
    const HWND hostBox = WaitFor([] { return ::FindWindowExW(nullptr, nullptr, L"#32770", L"Host"); }, 10s);
    WaitFor([&] { return threadInfo().hwndActive == hostBox ? hostBox : HWND{nullptr}; }, 5s);
    ::SendMessageW(hostBox, WM_NULL, 0, 0);
    // The host's box took the focus: the user clicks the monitor, which gives its control the focus back.
    ::SetForegroundWindow(dialog);
    WaitFor(
        [&] {
          const GUITHREADINFO info = threadInfo();
          return info.hwndActive == dialog && ::IsChild(dialog, info.hwndFocus) ? info.hwndFocus : HWND{nullptr};
        },
        5s);
    // The activation's own focus restore is over once the dialog's thread answers.
    ::SendMessageW(dialog, WM_NULL, 0, 0);
    seen.focus.push_back(focus());
    press(VK_TAB);
    focusMoves(seen.focus.back());
    press(VK_TAB);
    focusMoves(seen.focus.back());
    press(VK_ESCAPE);
    seen.hiddenByEsc = WaitFor([&] { return ::IsWindowVisible(dialog) ? nullptr : dialog; }, 5s) != nullptr;
    seen.afterEsc = ProfileSection(iniPath, L"Setup");
    ::ShowWindow(dialog, SW_SHOW);
    press(VK_RETURN);
    seen.hiddenByEnter = WaitFor([&] { return ::IsWindowVisible(dialog) ? nullptr : dialog; }, 5s) != nullptr;
    ::PostMessageW(hostBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(hostBox, IDOK)));
  });
  ::MessageBoxW(nullptr, L"the host's modal loop", L"Host", MB_OK);
  driver.join();
  ASSERT_EQ(seen.focus.size(), 3u);
  EXPECT_EQ(seen.focus[0], Item(IDC_MONITOR_TPMX)) << "where the focus was";
  EXPECT_EQ(seen.focus[1], Item(IDOK)) << "Tab from the box";
  EXPECT_EQ(seen.focus[2], Log()) << "Tab from OK";
  EXPECT_TRUE(seen.hiddenByEsc);
  EXPECT_EQ(seen.afterEsc, before) << "Esc saves nothing";
  EXPECT_TRUE(seen.hiddenByEnter);
  EXPECT_EQ(ProfileSection(iniPath, L"Setup"), (Texts{L"RegUP=TABBAEEAPQA="})) << "Enter pressed OK";
}

TEST_F(MonitorDialog, ModifyRewritesRegUpAndKeepsTpmxAndTheOtherKeys) {
  WriteIni(L"TPMX", L"1");
  WriteIni(L"Data0", L"kept");
  WriteIni(L"RegUP", L"old");
  Type(IDC_MONITOR_USAGE_PAGE, L"1");
  Type(IDC_MONITOR_USAGE, L"6");
  Click(IDC_MONITOR_MODIFY);
  EXPECT_EQ(ProfileSection(iniPath, L"Setup"), (Texts{L"TPMX=1", L"Data0=kept", std::wstring(L"RegUP=") + kEncoded16}));
  EXPECT_TRUE(::IsWindowVisible(monitor->hwnd()));
}

TEST_F(MonitorDialog, AddDelXAndOEditTheTableAndAskTheHostForMasks) {
  const HWND del = Item(IDC_MONITOR_DEL);
  EXPECT_FALSE(::IsWindowEnabled(del));
  const auto add = [this](const wchar_t* name, const wchar_t* vid, const wchar_t* pid) {
    Type(IDC_MONITOR_DEVICE_NAME, name);
    Type(IDC_MONITOR_VID, vid);
    Type(IDC_MONITOR_PID, pid);
    Click(IDC_MONITOR_ADD);
  };
  add(L"Pad", L"04F3", L"0001");
  EXPECT_TRUE(::IsWindowEnabled(del));
  add(L"Keys", L"0x1F", L"-2");      // the VID box writes upper case
  add(L"Too long", L"12345", L"1");  // refused: the table has no room for the text
  ASSERT_EQ(RowCount(DeviceList()), 2);
  EXPECT_EQ(RowTexts(DeviceList(), 0), (Texts{L"Pad", L"04F3", L"0001"}));
  EXPECT_EQ(RowTexts(DeviceList(), 1), (Texts{L"Keys", L"0X1F", L"-2"}));
  ASSERT_EQ(devices.DeviceCount(), 2);
  EXPECT_EQ(devices.Entries()[1].vid, 0x1F);
  EXPECT_EQ(devices.Entries()[1].pid, -2);

  Click(IDC_MONITOR_MASK);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"mask 1"}));
  EXPECT_EQ(host.maskRequests, DeviceMaskRequests(devices, true));
  EXPECT_EQ(host.maskRequests.size(), 2u);

  Click(IDC_MONITOR_DEL);  // nothing selected: nothing happens
  EXPECT_EQ(RowCount(DeviceList()), 2);
  LVITEMW select{};
  select.state = LVIS_SELECTED;
  select.stateMask = LVIS_SELECTED;
  ::SendMessageW(DeviceList(), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
  Click(IDC_MONITOR_DEL);
  ASSERT_EQ(RowCount(DeviceList()), 1);
  EXPECT_EQ(RowTexts(DeviceList(), 0), (Texts{L"Keys", L"0X1F", L"-2"}));
  ASSERT_EQ(devices.DeviceCount(), 1);
  EXPECT_EQ(devices.Entries()[0].Name(), L"Keys");
  EXPECT_TRUE(::IsWindowEnabled(del));

  host.maskRequests.clear();
  Click(IDC_MONITOR_UNMASK);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"mask 1", "mask 0"}));
  ASSERT_EQ(host.maskRequests.size(), 1u);
  EXPECT_EQ(host.maskRequests[0][0], 0xFE);  // PID -2: its low 16 bits
  EXPECT_EQ(host.maskRequests[0][2], 0x1F);

  ::SendMessageW(DeviceList(), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
  Click(IDC_MONITOR_DEL);
  EXPECT_EQ(devices.DeviceCount(), 0);
  EXPECT_FALSE(::IsWindowEnabled(del));
}

TEST_F(MonitorDialog, ANewMonitorListsTheTableItFinds) {
  devices.Add(L"Pad", L"04F3", L"0001");
  monitor.reset();
  Open();
  EXPECT_EQ(RowCount(DeviceList()), 1);
  EXPECT_EQ(RowTexts(DeviceList(), 0), (Texts{L"Pad", L"04F3", L"0001"}));
  EXPECT_TRUE(::IsWindowEnabled(Item(IDC_MONITOR_DEL)));
}

TEST_F(MonitorDialog, BatteryAsksTheHostWhoseAnswerBecomesABatteryRow) {
  monitor->SetKeyboardParent(1);
  Click(IDC_MONITOR_BATTERY);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"feature"}));
  EXPECT_EQ(LogRows(), (std::vector<Texts>{KeyboardRow({L"0", L"Battery Status", L"5A"})}));
}

TEST_F(MonitorDialog, ARowFromAnotherThreadIsAddedByTheDialogThreadWhenItServesMessages) {
  monitor->SetKeyboardParent(1);
  monitor->AddPostRow(0x3A, 1);
  const HANDLE calling = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> returned{false};
  std::thread reader([&] {
    ::SetEvent(calling);
    monitor->AddDeviceRow(DeviceEvent::PlugIn);
    returned = true;
  });
  ASSERT_EQ(::WaitForSingleObject(calling, 5000), WAIT_OBJECT_0);
  ::CloseHandle(calling);
  // This thread serves no messages yet: the row waits for it, and the reader with it.
  ::Sleep(300);
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(LogRowCount(), 1);
  monitor->AddPostRow(0x3B, 1);  // this thread's own rows go on meanwhile
  EXPECT_TRUE(PumpUntil([&] { return returned.load(); }, 5s));
  reader.join();
  EXPECT_EQ(LogRows(), (std::vector<Texts>{KeyboardRow({L"0", L"PostMsgToUI", L"3A", L"01"}),
                                           KeyboardRow({L"1", L"PostMsgToUI", L"3B", L"01"}),
                                           KeyboardRow({L"2", L"Device Plug-In"})}));
}

TEST_F(MonitorDialog, QueuedRowsShowByThemselvesOnceTheThreadIsIdle) {
  monitor->SetKeyboardParent(1);
  for (int i = 0; i < 3; ++i) monitor->AddPostRow(0x3A, 1);
  EXPECT_EQ(RowCount(Log()), 0) << "not while the thread is busy";
  EXPECT_TRUE(PumpUntil([this] { return RowCount(Log()) == 3; }, 2s));
  EXPECT_EQ(RowTexts(Log(), 2)[0], L"2");
}

TEST_F(MonitorDialog, QueuedRowsGoWithADoubleClickOrANewLayout) {
  monitor->SetKeyboardParent(1);
  monitor->AddPostRow(0x3A, 1);
  ::SendMessageW(Log(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 30));
  monitor->AddPostRow(0x3B, 1);
  EXPECT_EQ(LogRows(), (std::vector<Texts>{KeyboardRow({L"0", L"PostMsgToUI", L"3B", L"01"})}));
  monitor->AddPostRow(0x3C, 1);
  monitor->SetKeyboardParent(2);
  EXPECT_EQ(LogRowCount(), 0);
}

TEST_F(MonitorDialog, AForeignRunMessageIsIgnored) {
  monitor->SetKeyboardParent(1);
  // Another process could send the private message with any value; nothing is run for it.
  std::function<void()> work = [this] { monitor->AddPostRow(0x3A, 1); };
  ::SendMessageW(monitor->hwnd(), WM_APP + 0x100, 0, reinterpret_cast<LPARAM>(&work));
  ::SendMessageW(monitor->hwnd(), WM_APP + 0x100, 0, 0x1234);
  EXPECT_EQ(LogRowCount(), 0);
}

// Shown or hidden, the log keeps only the latest rows, and each keeps the index it was logged with.
TEST_F(MonitorDialog, ALogShownOrHiddenKeepsOnlyTheLatestRowsAndGoesOnCounting) {
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    monitor->SetKeyboardParent(1);  // empties the log
    if (hidden) {
      SetChecked(false);
      Click(IDOK);
    }
    ASSERT_EQ(::IsWindowVisible(monitor->hwnd()) != FALSE, !hidden);
    const std::size_t logged = kLogKeptRows + kLogTrimRows + 1;
    for (std::size_t i = 0; i < logged; ++i) monitor->AddModeRow(0);
    monitor->FlushRows();
    const auto kept = static_cast<std::size_t>(LogRowCount());
    EXPECT_GE(kept, kLogKeptRows);
    EXPECT_LT(kept, kLogKeptRows + kLogTrimRows);
    EXPECT_EQ(RowTexts(Log(), 0)[0], std::to_wstring(logged - kept));
    EXPECT_EQ(RowTexts(Log(), static_cast<int>(kept) - 1)[0], std::to_wstring(logged - 1));
  }
}

TEST_F(MonitorDialog, DestroyingTheObjectDestroysTheWindow) {
  const HWND window = monitor->hwnd();
  monitor.reset();
  EXPECT_FALSE(::IsWindow(window));
}

}  // namespace
}  // namespace huxel::testing
