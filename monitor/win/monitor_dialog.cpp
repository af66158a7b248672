/*
 * Shows a diagnostic log and a device editor in a modeless dialog and keeps the window work on the
 * thread that created it. CreateMonitor builds the object, Create makes the window and then hooks
 * the thread's key messages, and OnInitDialog binds the controls before the model fills them. Rows
 * and parent handles may come from other threads: RunOnDialogThread registers the work, sends
 * WM_MONITOR_RUN and waits, and HandleMessage runs it only while it is still registered. Clicks go
 * the other way, from the controls as plain values to the model or the host.
 */
#include "monitor/win/monitor_dialog.h"

#include <commctrl.h>

#include <algorithm>

#include "monitor/monitor_rows.h"
#include "monitor/win/monitor_messages.h"
#include "monitor_ids.h"

namespace huxel {
namespace {

// What the usage editors read: the room of a 260-character buffer.
constexpr std::size_t kUsageTextMaxChars = 259;

// The monitors of this thread whose keys the hook hands to IsDialogMessage.
thread_local std::vector<HWND> t_keyDialogs;

LRESULT CALLBACK DialogKeysHook(int code, WPARAM removed, LPARAM lParam) noexcept {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  // Only a message taken off the queue: a peek that leaves it there would see it again.
  if (code == HC_ACTION && removed == PM_REMOVE && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
    for (const HWND dialog : t_keyDialogs) {
      // The focus usually sits in an edit or a button, so a message counts when it is aimed at the
      // dialog or at any window below it.
      if (msg->hwnd != dialog && ::IsChild(dialog, msg->hwnd) == FALSE) continue;
      if (::IsDialogMessageW(dialog, msg) != FALSE) {
        // Handled (or dispatched) here: the host's loop gets a message that does nothing.
        msg->message = WM_NULL;
        msg->wParam = 0;
        msg->lParam = 0;
      }
      break;  // the list may have changed while the message was handled
    }
  }
  // Windows ignores the first argument, so this free function needs no hook handle. With two
  // monitors on a thread there are two hooks; a message the first one handled reaches the second
  // as WM_NULL, outside the key range, and is not handled again.
  return ::CallNextHookEx(nullptr, code, removed, lParam);
}

// The system's text for an error code, without its line break; the number when it has none.
std::wstring SystemErrorText(std::uint32_t error) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a pointer to its own buffer, hence the
  // address of `buffer` under a cast. System texts may hold placeholders such as %1, and no
  // arguments are passed for them, so inserts are ignored.
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length != 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) text = L"Error " + std::to_wstring(error) + L".";
  return text;
}

void InsertDeviceRow(HWND list, std::size_t at, const DeviceEntry& entry) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(at);
  item.pszText = const_cast<wchar_t*>(entry.name.data());
  // The list answers with the index it really used, which can be lower than `at` when `at` lies
  // past the end. The cells below go to that row.
  const auto row = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (row < 0) return;
  const wchar_t* texts[] = {entry.vidText.data(), entry.pidText.data()};
  for (int column = 1; column <= 2; ++column) {
    LVITEMW cell{};
    cell.iSubItem = column;
    cell.pszText = const_cast<wchar_t*>(texts[column - 1]);
    ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
  }
}

}  // namespace

// The model gets references to m_logList, m_profile and m_encoder. The header declares them before
// m_model, so they are built before it and destroyed after it; keep that order.
xMonitor::xMonitor(HINSTANCE resources, MonitorHost& host, DeviceTable& devices, IniPathProvider iniPath)
    : winui::Dialog(IDD_MONITOR, resources),
      m_host(host),
      m_model(*this, m_logList, devices, m_profile, m_encoder, std::move(iniPath)) {}

// The window goes first, while this class is still whole, so that WM_NCDESTROY can reach
// HandleMessage and take the dialog off the hook's list. DestroyWindow works only on the thread
// that created the window.
xMonitor::~xMonitor() {
  if (const HWND window = hwnd()) ::DestroyWindow(window);
  RemoveKeyHook();
}

bool xMonitor::Create() {
  // Set before the window exists: OnInitDialog publishes m_hWindow during creation, and from then
  // on another thread may compare its id with this one.
  m_dialogThread = ::GetCurrentThreadId();
  if (!CreateModeless(nullptr)) return false;
  InstallKeyHook();
  return true;
}

void xMonitor::InstallKeyHook() {
  t_keyDialogs.push_back(hwnd());
  // A null module is right for a hook procedure in this process on one of its own threads. If the
  // hook cannot be set, m_keyHook stays null and RemoveKeyHook has nothing to undo.
  m_keyHook = ::SetWindowsHookExW(WH_GETMESSAGE, &DialogKeysHook, nullptr, m_dialogThread);
}

void xMonitor::RemoveKeyHook() {
  if (m_keyHook == nullptr) return;
  ::UnhookWindowsHookEx(m_keyHook);
  m_keyHook = nullptr;
}

void xMonitor::DoDataExchange() {
  const HWND dialog = hwnd();
  m_hDeviceList = ::GetDlgItem(dialog, IDC_MONITOR_DEVICE_LIST);
  m_hTpmxBox = ::GetDlgItem(dialog, IDC_MONITOR_TPMX);
  m_hDeviceNameEdit = ::GetDlgItem(dialog, IDC_MONITOR_DEVICE_NAME);
  m_hVidEdit = ::GetDlgItem(dialog, IDC_MONITOR_VID);
  m_hPidEdit = ::GetDlgItem(dialog, IDC_MONITOR_PID);
  m_hDelButton = ::GetDlgItem(dialog, IDC_MONITOR_DEL);
  m_logList.Attach(::GetDlgItem(dialog, IDC_MONITOR_LOG));
  m_hTouchPadParentEdit = ::GetDlgItem(dialog, IDC_MONITOR_TOUCHPAD_PARENT);
  m_hKeyboardParentEdit = ::GetDlgItem(dialog, IDC_MONITOR_KEYBOARD_PARENT);
  m_hUsagePageEdit = ::GetDlgItem(dialog, IDC_MONITOR_USAGE_PAGE);
  m_hUsageEdit = ::GetDlgItem(dialog, IDC_MONITOR_USAGE);
}

BOOL xMonitor::OnInitDialog() {
  DoDataExchange();
  // Until this store, calls through RunOnDialogThread return without running their work, so rows
  // logged earlier are dropped.
  m_hWindow.store(hwnd());
  const wchar_t* titles[] = {L"Device Name", L"VID", L"PID"};
  // The column order is the one InsertDeviceRow fills: 0 the name, 1 the VID, 2 the PID.
  for (int i = 0; i < 3; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.pszText = const_cast<wchar_t*>(titles[i]);
    column.iSubItem = i;
    ::SendMessageW(m_hDeviceList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
  m_model.ShowDevices();
  ::SendMessageW(m_hTpmxBox, BM_SETCHECK, BST_CHECKED, 0);
  // The log has no columns until a parent call chooses its layout.
  return TRUE;
}

// True means the message is finished and `result` is its answer; each break leads to the base
// class instead.
bool xMonitor::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND:
      // Edits and other controls send WM_COMMAND too, with other codes in the high word; those go
      // to the base class.
      if (HIWORD(wParam) != BN_CLICKED) break;
      switch (LOWORD(wParam)) {
        case IDOK:
          OnOkClicked();
          return true;
        case IDC_MONITOR_ADD:
          OnAddClicked();
          return true;
        case IDC_MONITOR_DEL:
          OnDelClicked();
          return true;
        case IDC_MONITOR_MODIFY:
          OnModifyClicked();
          return true;
        case IDC_MONITOR_BATTERY:
          OnBatteryClicked();
          return true;
        case IDC_MONITOR_MASK:
          OnMaskClicked();
          return true;
        case IDC_MONITOR_UNMASK:
          OnUnmaskClicked();
          return true;
        default:
          break;
      }
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // NM_DBLCLK is a negative number while the header's code is unsigned, so the cast makes the
      // two comparable.
      if (header->idFrom == IDC_MONITOR_LOG && header->code == static_cast<UINT>(NM_DBLCLK)) {
        OnLogDoubleClicked();
        result = 0;
        return true;
      }
      break;
    }
    case WM_MONITOR_RUN: {
      // Any process may send this message number: only work a caller of ours registered is run.
      const auto* work = reinterpret_cast<const std::function<void()>*>(lParam);
      // The registration is removed before the work runs, so a second message with the same
      // address finds nothing. The lock is free again by then, and the work may take as long as it
      // needs.
      if (TakeRegistered(work)) (*work)();
      result = 0;
      return true;
    }
    case WM_DPICHANGED:
      // The dialog manager scales the dialog after this; column widths are pixels of the old scale.
      ::PostMessageW(hwnd(), WM_MONITOR_REFIT, 0, 0);
      break;
    case WM_MONITOR_REFIT:
      m_model.Refit();
      result = 0;
      return true;
    case WM_TIMER:
      if (wParam != kLogFlushTimer) break;
      FlushRows();
      result = 0;
      return true;
    case WM_NCDESTROY:
      // From here on other threads' calls do nothing, and the hook no longer offers keys to this
      // window.
      m_hWindow.store(nullptr);
      std::erase(t_keyDialogs, hwnd());
      break;
    default:
      break;
  }
  return winui::Dialog::HandleMessage(message, wParam, lParam, result);
}

void xMonitor::OnCancel() { Hide(); }

void xMonitor::OnOkClicked() {
  const bool checked = ::SendMessageW(m_hTpmxBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
  m_model.Ok(checked, EditText(m_hUsagePageEdit, kUsageTextMaxChars), EditText(m_hUsageEdit, kUsageTextMaxChars));
}

void xMonitor::OnAddClicked() {
  const std::wstring name = EditText(m_hDeviceNameEdit);
  const std::wstring pid = EditText(m_hPidEdit);
  const std::wstring vid = EditText(m_hVidEdit);
  // All three are strings, so the compiler would not notice a swap: the model takes the VID before
  // the PID, though the PID is read first.
  m_model.AddDevice(name, vid, pid);
}

void xMonitor::OnDelClicked() {
  // Starting at -1 searches from the first row. The answer is -1 when no row is selected, which
  // the model gets as nullopt; row 2 arrives as 2.
  const auto selected = static_cast<int>(
      ::SendMessageW(m_hDeviceList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
  m_model.DelDevice(selected < 0 ? std::nullopt : std::optional<std::size_t>(selected));
}

void xMonitor::OnLogDoubleClicked() { m_model.ClearLog(); }

void xMonitor::OnModifyClicked() {
  m_model.Modify(EditText(m_hUsagePageEdit, kUsageTextMaxChars), EditText(m_hUsageEdit, kUsageTextMaxChars));
}

void xMonitor::OnBatteryClicked() { m_host.QueryFeatureReport(); }
void xMonitor::OnMaskClicked() { m_host.SetDeviceMask(true); }
void xMonitor::OnUnmaskClicked() { m_host.SetDeviceMask(false); }

void xMonitor::SetLogColumns(std::int32_t layout) {
  // Checked on the caller's thread, so an unknown layout costs no wait for the dialog.
  if (LogColumns(layout).empty()) return;
  RunOnDialogThread([this, layout] { m_model.SetLogColumns(layout); });
}

void xMonitor::SetKeyboardParent(std::uintptr_t handle) {
  RunOnDialogThread([this, handle] { m_model.SetParent(ParentKind::Keyboard, handle); });
}

void xMonitor::SetTouchPadParent(std::uintptr_t handle) {
  RunOnDialogThread([this, handle] { m_model.SetParent(ParentKind::TouchPad, handle); });
}

// The row is built from the report on the caller's thread; the span itself never crosses to the
// dialog's thread.
void xMonitor::AddRawKeyRow(std::span<const std::uint8_t> report, std::int32_t mode) {
  AddRow(RawKeyRow(report, mode));
}
void xMonitor::AddPostRow(std::uint8_t code, std::uint8_t state) { AddRow(PostRow(code, state)); }
void xMonitor::AddRawTouchRow(std::span<const std::uint8_t> block) { AddRow(RawTouchRow(block)); }
void xMonitor::AddModeRow(std::int32_t mode) { AddRow(ModeRow(mode)); }
void xMonitor::AddDeviceRow(DeviceEvent event) { AddRow(DeviceRow(event)); }
void xMonitor::AddBatteryRow(std::uint8_t status) { AddRow(BatteryRow(status)); }

void xMonitor::AddRow(MonitorRow row) {
  // The row is captured by reference and moved out. That holds because RunOnDialogThread keeps the
  // caller waiting and runs the work at most once; a posted message would outlive the row.
  RunOnDialogThread([this, &row] { m_model.AddRow(std::move(row)); });
}

void xMonitor::FlushRows() { m_model.FlushRows(); }

// A timer that already runs under this id is started afresh, not doubled. It repeats until
// StopFlushTimer kills it.
bool xMonitor::StartFlushTimer() { return ::SetTimer(hwnd(), kLogFlushTimer, kLogFlushDelayMs, nullptr) != 0; }

void xMonitor::StopFlushTimer() { ::KillTimer(hwnd(), kLogFlushTimer); }

void xMonitor::ShowParentHandle(ParentKind parent, const std::wstring& text) {
  ::SetWindowTextW(parent == ParentKind::Keyboard ? m_hKeyboardParentEdit : m_hTouchPadParentEdit, text.c_str());
}

void xMonitor::InsertDevice(std::size_t at, const DeviceEntry& entry) { InsertDeviceRow(m_hDeviceList, at, entry); }

void xMonitor::RemoveDevice(std::size_t at) {
  LVITEMW state{};
  // The state itself stays 0, so only the selection is cleared and the row's other states are left
  // alone.
  state.stateMask = LVIS_SELECTED;
  ::SendMessageW(m_hDeviceList, LVM_SETITEMSTATE, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&state));
  ::SendMessageW(m_hDeviceList, LVM_DELETEITEM, static_cast<WPARAM>(at), 0);
}

void xMonitor::EnableDel(bool enabled) { ::EnableWindow(m_hDelButton, enabled ? TRUE : FALSE); }

// For a modeless dialog EndDialog hides the window without destroying it. m_hWindow stays set, so
// rows are still accepted while it is hidden.
void xMonitor::Hide() { ::EndDialog(hwnd(), 0); }

void xMonitor::ReportSaveFailure(const std::wstring& path, std::uint32_t systemError) {
  ::MessageBoxW(hwnd(), SaveFailureText(path, SystemErrorText(systemError)).c_str(), kMonitorTitle,
                MB_OK | MB_ICONERROR);
}

void xMonitor::RunOnDialogThread(const std::function<void()>& work) {
  // Read once, so the null test and the send use the same handle even if the window goes in
  // between.
  const HWND window = m_hWindow.load();
  if (window == nullptr) return;
  if (::GetCurrentThreadId() == m_dialogThread) {
    work();
    return;
  }
  {
    // Registered before the send, or the dialog would refuse the work. The lock ends with this
    // block: held across the send, it would block TakeRegistered on the dialog's thread while this
    // one waits for it.
    const std::lock_guard lock(m_inFlightLock);
    m_inFlight.push_back(&work);
  }
  // Waits until the dialog's thread has run the work, so the row is in the list when this returns.
  ::SendMessageW(window, WM_MONITOR_RUN, 0, reinterpret_cast<LPARAM>(&work));
  // Not run (the window went first): the registration goes here instead.
  TakeRegistered(&work);
}

// Compares addresses only and never follows the pointer, since it may come from a foreign message.
// Of the dialog and the waiting caller, whichever asks first gets true.
bool xMonitor::TakeRegistered(const std::function<void()>* work) {
  const std::lock_guard lock(m_inFlightLock);
  const auto found = std::find(m_inFlight.begin(), m_inFlight.end(), work);
  if (found == m_inFlight.end()) return false;
  m_inFlight.erase(found);
  return true;
}

void xMonitor::SizeDeviceColumns() {
  ::SendMessageW(m_hDeviceList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  for (int column = 0; column < 3; ++column) SizeColumnToHeader(m_hDeviceList, column);
}

std::wstring xMonitor::EditText(HWND edit, std::size_t maxChars) const {
  std::wstring text(static_cast<std::size_t>(std::max(::GetWindowTextLengthW(edit), 0)), L'\0');
  if (!text.empty()) {
    // The extra 1 is the terminator, which lands on the string's own closing null. The reported
    // length can exceed the real one, so the text is cut to what was copied.
    text.resize(static_cast<std::size_t>(::GetWindowTextW(edit, text.data(), static_cast<int>(text.size() + 1))));
  }
  // Zero means no limit; with 259, a text of 300 characters keeps its first 259.
  if (maxChars != 0 && text.size() > maxChars) text.resize(maxChars);
  return text;
}

std::unique_ptr<xMonitor> CreateMonitor(HINSTANCE resources, MonitorHost& host, DeviceTable& devices,
                                        IniPathProvider iniPath) {
  // The list view class must be registered before the template is loaded, or a dialog containing
  // such a control cannot be created.
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_LISTVIEW_CLASSES;
  ::InitCommonControlsEx(&controls);
  auto monitor = std::make_unique<xMonitor>(resources, host, devices, std::move(iniPath));
  if (!monitor->Create()) return nullptr;
  ::ShowWindow(monitor->hwnd(), SW_SHOW);
  return monitor;
}

}  // namespace huxel
