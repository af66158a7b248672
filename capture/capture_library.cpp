#include "capture/capture_library.h"

#include <algorithm>
#include <array>

namespace huxel {

CaptureLibrary::CaptureLibrary(CaptureDevicePort& device, CaptureWindowPort& window, MonitorFactoryPort& monitors,
                               KeyOutputPort& keys, TimerPort& timers)
    : m_device(device), m_window(window), m_monitors(monitors), m_engine(keys, timers, *this) {}

bool CaptureLibrary::Defer(const Deferred& call) {
  if (!m_bStopWaiting) return false;
  using Call = Deferred::Call;
  // A close ends what waited before it: a window made or a device opened only to be closed again.
  if (call.call == Call::FinishClose) m_deferred.clear();
  const auto waiting = std::ranges::find(m_deferred, call.call, &Deferred::call);
  if (waiting != m_deferred.end()) {
    // The one that waits does the same (a burst of device changes is one reopen, a second parent call
    // finds the window made), and the earliest place is where it would have acted.
    if (call.call != Call::SetMouseMask) return true;
    m_deferred.erase(waiting);  // the last mask wins, at the place of the last call
  }
  m_deferred.push_back(call);
  return true;
}

void CaptureLibrary::RunDeferred() {
  if (m_bRunningDeferred) return;
  m_bRunningDeferred = true;
  // What these do may stop a reader again: calls queued meanwhile join the end of the queue.
  while (!m_deferred.empty()) {
    const Deferred next = m_deferred.front();
    m_deferred.erase(m_deferred.begin());
    switch (next.call) {
      case Deferred::Call::OpenForInit:
        OpenForInit();
        break;
      case Deferred::Call::CreateWindow:
        CreateWindowForParent(static_cast<std::int32_t>(next.value));
        break;
      case Deferred::Call::SetMouseMask:
        SetDeviceMask(next.value != 0);
        break;
      case Deferred::Call::FinishClose:
        FinishClose();
        break;
      case Deferred::Call::DeviceChange:
        OpenCaptureDevice();
        break;
      case Deferred::Call::ReaderEnded:
        EndReader();
        break;
    }
  }
  m_bRunningDeferred = false;
}

void CaptureLibrary::Init() {
  if (m_bClosing) return;  // nothing starts while the library closes
  const EntryScope scope(*this);
  m_engine.SetMode(MODE_SPECIAL);
  if (!Defer({Deferred::Call::OpenForInit})) OpenForInit();
}

void CaptureLibrary::OpenForInit() {
  m_bClosed = false;
  // After a keyboard attach and a close the device reopens at once; the first attach (and a touch-pad
  // host) opens it when the capture window is created.
  if (m_parentKind == PARENT_KEYBOARD) OpenCaptureDevice();
}

void CaptureLibrary::SetParentHWND(WindowHandle parent) { AttachParent(PARENT_KEYBOARD, parent); }

void CaptureLibrary::SetParentWindow(WindowHandle parent) { AttachParent(PARENT_TOUCHPAD, parent); }

void CaptureLibrary::AttachParent(std::int32_t parentKind, WindowHandle parent) {
  if (m_bClosing) return;
  const EntryScope scope(*this);
  m_parentKind = parentKind;
  if (!Defer({Deferred::Call::CreateWindow, static_cast<std::uintptr_t>(parentKind)})) {
    CreateWindowForParent(parentKind);
  }
  MonitorPort* monitor = Monitor();
  if (parentKind == PARENT_KEYBOARD) {
    m_keyboardParent = parent;
    if (monitor != nullptr) monitor->SetKeyboardParent(parent);
  } else {
    m_touchPadParent = parent;
    if (monitor != nullptr) monitor->SetTouchPadParent(parent);
  }
}

void CaptureLibrary::CreateWindowForParent(std::int32_t parentKind) {
  m_bClosed = false;  // the host attaches again
  CreateCaptureWindow(parentKind);
}

void CaptureLibrary::SetFunctionKeyMode(std::int32_t mode) {
  if (m_bClosing) return;
  const EntryScope scope(*this);
  m_engine.SetMode(mode);
  // Inside a stop the device is going: the next open sends the mode stored here.
  if (!m_bStopWaiting) SendFunctionKeyMode(mode);
}

void CaptureLibrary::SetMouseMask(std::uint8_t mask) {
  if (m_bClosing) return;
  const EntryScope scope(*this);
  if (!Defer({Deferred::Call::SetMouseMask, mask})) SetDeviceMask(mask != 0);
}

void CaptureLibrary::Close() {
  if (m_bClosing) return;
  const EntryScope scope(*this);
  m_bClosing = !m_bStopWaiting;  // inside another stop, the rest waits for that stop to end
  if (m_parentKind == PARENT_KEYBOARD) {
    // The release request is a closing keyboard host's last word to the driver. It goes now even
    // inside another stop: the device is still open there, and a host that closes because its
    // session ends may be gone as soon as this call returns. Once in a stop is enough: the device
    // closes when the stop ends. A touch-pad close earlier in the stop sent none.
    m_engine.SetMode(MODE_RELEASED);
    if (!(m_bStopWaiting && m_bReleaseSentInStop)) {
      m_bReleaseSentInStop = m_bStopWaiting && m_bDeviceOpen;
      SendFunctionKeyMode(MODE_RELEASED);
    }
  }
  m_bClosed = true;
  if (!Defer({Deferred::Call::FinishClose})) FinishClose();
}

void CaptureLibrary::FinishClose() {
  m_bClosing = true;
  StopAndCloseDevice();
  if (const WindowHandle window = m_captureWindow.load()) {
    m_window.Destroy(window);  // its WM_NCDESTROY clears CaptureWindow
    m_captureWindow.store(0);
  }
  // No queued record can reach a window any more: the next reader starts with a free ring.
  m_ring.Reset();
  // Only now: the reader, which may add rows, has ended.
  DestroyMonitor();
  m_bClosing = false;
}

void CaptureLibrary::LoadCaptureConfig() {
  if (Monitor() != nullptr || !m_monitors.MonitorSwitchOn()) return;
  MonitorPort* monitor = m_monitors.CreateMonitor();
  // Published only once its window exists: the reader may add rows as soon as it sees it.
  m_pMonitor.store(monitor);
  m_engine.SetMonitor(monitor);
}

void CaptureLibrary::DestroyMonitor() {
  if (Monitor() == nullptr) return;
  m_engine.SetMonitor(nullptr);
  m_pMonitor.store(nullptr);
  m_monitors.DestroyMonitor();
}

void CaptureLibrary::CreateCaptureWindow(std::int32_t parentKind) {
  if (m_captureWindow.load() != 0) return;  // one window; it keeps the name it was made with
  m_window.Create(parentKind);
}

void CaptureLibrary::OnWindowCreated(WindowHandle window) {
  m_captureWindow.store(window);
  LoadCaptureConfig();  // before the device opens, so that the monitor sees its first rows
  OpenCaptureDevice();
}

void CaptureLibrary::OnWindowDestroyed(WindowHandle window) {
  // Also when something else destroyed it (a WM_CLOSE from outside): nothing may be posted, sent or
  // timed on a dead handle, and the records queued for it are gone with its queue.
  if (m_captureWindow.load() != window) return;
  m_captureWindow.store(0);
  m_ring.Reset();
  if (m_bDeviceOpen) m_device.WakeReader();
}

void CaptureLibrary::OnRecordPosted(std::uintptr_t address) {
  // Anyone on the desktop can post this message: only a record the reader posted, once, is accepted.
  const auto claim = m_ring.ClaimRecord(address);
  if (!claim) return;
  // A touch-pad host gets no key handling; the record is still released so the reader can go on.
  if (m_parentKind == PARENT_KEYBOARD) m_engine.DispatchKeyRecord(claim->record);
  if (m_ring.Release(*claim) && m_ring.ReaderWaits() && m_bDeviceOpen) m_device.WakeReader();
}

void CaptureLibrary::OnDeviceChange() {
  if (m_bClosing) return;
  const EntryScope scope(*this);
  if (!Defer({Deferred::Call::DeviceChange})) OpenCaptureDevice();
}

void CaptureLibrary::OnReaderEnded() {
  if (m_bClosing) return;
  const EntryScope scope(*this);
  if (!Defer({Deferred::Call::ReaderEnded})) EndReader();
}

void CaptureLibrary::EndReader() {
  if (!m_bDeviceOpen || !m_device.ReaderEnded()) return;
  StopAndCloseDevice();
  if (m_bDeviceChangeWhileOpen) OpenCaptureDevice();
}

void CaptureLibrary::OnBlockForwarded(std::span<const std::uint8_t> block) {
  if (MonitorPort* monitor = Monitor()) monitor->AddRawTouchRow(block);
}

void CaptureLibrary::OnPlugEvent(std::uint16_t status) {
  // Plug events neither stop the reader nor resend the mode: they are only seen in the monitor.
  if (MonitorPort* monitor = Monitor()) monitor->AddDeviceRow(DeviceEventOf(status));
}

void CaptureLibrary::OpenCaptureDevice() {
  if (m_bClosed) return;  // until the host attaches again
  if (m_bDeviceOpen) {
    if (!m_device.ReaderEnded()) {
      m_bDeviceChangeWhileOpen = true;
      return;  // open and read
    }
    // Its reader ended (the device went away) and its end is not handled yet: the device may be back.
    StopAndCloseDevice();
    if (m_bClosed || m_bDeviceOpen) return;  // the host closed inside that stop
  }
  const auto kind = m_device.Open();
  if (!kind) return;  // idle until a device change lets the open succeed
  m_bDeviceOpen = true;
  m_bDeviceChangeWhileOpen = false;
  m_pendingDeviceKind = *kind;
  // The driver gets the mode again at every start, before the reader's first request. Every mode
  // request goes from this thread, so a reader's start can never overtake a later mode change.
  const std::int32_t mode = m_engine.Mode();
  RequestMode(mode);
  if (!m_bDeviceOpen) return;  // the driver kept the mode request: given up until a device change
  // Its monitor rows come once the current call is over: a parent call that made the window sets the
  // log's columns next, and that empties the log.
  m_startModeRow = mode;
  if (const WindowHandle window = m_captureWindow.load()) {
    m_bStartRowsDue = true;
    m_window.PostStartRows(window);
  } else {
    LogModeRows(mode);
  }
  if (!m_device.StartReader()) StopAndCloseDevice();  // an open device nobody reads would block every later open
}

void CaptureLibrary::OnStartRows() {
  if (!m_bStartRowsDue) return;
  m_bStartRowsDue = false;
  LogModeRows(m_startModeRow);
}

void CaptureLibrary::StopAndCloseDevice() {
  if (!m_bDeviceOpen || m_bStopWaiting) return;
  m_bStopWaiting = true;  // what arrives from here on waits for the stop (or is refused by a close)
  m_device.StopReader();
  m_device.Close();
  m_bDeviceOpen = false;
  m_bStopWaiting = false;
  m_bReleaseSentInStop = false;
}

void CaptureLibrary::SendFunctionKeyMode(std::int32_t mode) {
  if (!m_bDeviceOpen) return;
  RequestMode(mode);
  OnStartRows();  // the start's rows first, when they are still due
  LogModeRows(mode);
}

void CaptureLibrary::RequestMode(std::int32_t mode) {
  if (const auto code = ModeControlCode(mode)) {
    std::array<std::uint8_t, kModeReplySize> reply{};
    DeviceKept(m_device.Request(*code, reply));  // whether the mode took is not looked at
  }
}

bool CaptureLibrary::DeviceKept(RequestEnd end) {
  if (end != RequestEnd::DeviceClosed) return true;
  // The driver kept a request past the bound and its handle is closed: the reader's request ended with
  // it. The device counts as gone until a device change; inside another stop, that stop closes it.
  StopAndCloseDevice();
  return false;
}

void CaptureLibrary::LogModeRows(std::int32_t mode) {
  MonitorPort* monitor = Monitor();
  if (monitor == nullptr) return;
  if (m_pendingDeviceKind != 0) {
    monitor->AddDeviceRow(DeviceEventOf(m_pendingDeviceKind));
    m_pendingDeviceKind = 0;
  }
  monitor->AddModeRow(mode);
}

void CaptureLibrary::SetDeviceMask(bool mask) {
  // Also the monitor's buttons, which a sent message can press inside a stop: the device is going.
  if (!m_bDeviceOpen || m_bStopWaiting || m_bClosing) return;
  for (auto request : DeviceMaskRequests(m_devices, mask)) {
    // Each outcome is ignored, but a device given up takes no more.
    if (!DeviceKept(m_device.Request(IOCTL_CAPTURE_SET_DEVICE_MASK, request))) return;
  }
}

std::uint8_t CaptureLibrary::QueryFeatureReport() {
  if (!m_bDeviceOpen || m_bStopWaiting || m_bClosing) return 0;
  auto request = EncodeFeatureRequest();
  const RequestEnd end = m_device.Request(IOCTL_CAPTURE_GET_FEATURE, request);
  if (!DeviceKept(end) || end != RequestEnd::Completed) return 0;
  const std::uint8_t battery = FeatureBatteryByte(request);
  if (MonitorPort* monitor = Monitor()) monitor->AddBatteryRow(battery);
  return battery;
}

void CaptureLibrary::Post(std::uint8_t code, std::uint8_t state) {
  m_window.PostKeyEvent(m_keyboardParent, code, state);
}

}  // namespace huxel
