// The capture library's state and lifecycle: what the six exports, the capture window's messages and
// the reader's end do, acting on the world through a device port and a window port. One instance per
// process lives in the Win32 library; the tests drive this class with recording fakes.
//
// Threads: every member is called on the thread that attached the host (the user-interface thread),
// except CaptureWindow(), which the reader thread reads for its posts. That thread alone opens, uses
// for mode, mask and feature requests, and closes the device handle; the reader thread uses it only
// between StartReader and the end of StopReader, so no request ever goes to a closed handle.
//
// Re-entry: stopping the reader waits while serving messages sent to this thread (the monitor needs
// it), so any export, a device change or a reader's end message may arrive inside that wait. While a
// close runs, every such call is refused. While another stop waits, what a call only stores (the mode,
// the parent's kind and handle) is stored at once, a close sends its release request at once (the
// device stays open until that stop ends, and a host closing because its session ends may be gone
// right after), and what would touch the device or the window waits until the outermost call has
// returned. At most one call of each kind waits: the last mode or mask wins, one device change or
// reader end is enough, and a close drops what waited before it. So the stop never meets a reader,
// handle or mode that it did not start with, and nothing opens the device after a close but the
// host's own Init or parent call.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/action_engine.h"
#include "capture/batch_ring.h"
#include "capture/capture_ports.h"
#include "capture/device_masks.h"
#include "contract/huxel_contract.h"
#include "monitor/device_table.h"

namespace huxel {

// A window handle's value, opaque here.
using WindowHandle = std::uintptr_t;

enum : std::int32_t { PARENT_NONE = 0, PARENT_KEYBOARD = 1, PARENT_TOUCHPAD = 2 };

// How a request of the user-interface thread ended.
enum class RequestEnd {
  Completed,
  Failed,
  // The driver kept it past the bound (capture/driver_wait.h): the device handle is closed, and the
  // request ended with its cleanup.
  DeviceClosed,
};

// The driver's control device and the reader thread, as the user-interface thread sees them.
class CaptureDevicePort {
 public:
  virtual ~CaptureDevicePort() = default;
  // Opens the Elan control device, else the plain one; the kind of the one opened, none if neither.
  virtual std::optional<std::int32_t> Open() = 0;
  // Also after the handle was closed at a bound: then only what is left of the device goes.
  virtual void Close() = 0;
  // One request on the open device, waited for up to the bound; sizes as kControlRequests gives them
  // for the code (`buffer` holds the larger of the two).
  virtual RequestEnd Request(std::uint32_t code, std::span<std::uint8_t> buffer) = 0;
  // Starts the reader thread on the open device; false when no reader could be started.
  virtual bool StartReader() = 0;
  // The reader stopped on its own (its status request failed: the device is gone) and uses the
  // device no more.
  virtual bool ReaderEnded() = 0;
  // Tells a running reader to stop, ends its pending request and waits for its thread (serving
  // messages sent to this thread meanwhile); also takes back a reader that ended on its own. A driver
  // that keeps the request past the bound gets its handle closed, and the wait goes on.
  virtual void StopReader() = 0;
  // A ring slot was freed: a reader waiting for one looks again.
  virtual void WakeReader() = 0;
};

// The hidden capture window.
class CaptureWindowPort {
 public:
  virtual ~CaptureWindowPort() = default;
  // Registers the class and creates the window named for the parent kind; its WM_CREATE reaches
  // OnWindowCreated before this returns. Nothing happens when creation fails.
  virtual void Create(std::int32_t parentKind) = 0;
  // Sends WM_CLOSE and so destroys the window with its timers and queued messages.
  virtual void Destroy(WindowHandle window) = 0;
  // Posts WM_CAPTURE_START_ROWS to the capture window: OnStartRows once the current call is over.
  virtual void PostStartRows(WindowHandle window) = 0;
  // Posts the key-event message to the host window.
  virtual void PostKeyEvent(WindowHandle parent, std::uint8_t code, std::uint8_t state) = 0;
};

// The configuration file and the monitor dialog it may ask for.
class MonitorFactoryPort {
 public:
  virtual ~MonitorFactoryPort() = default;
  // "TPMX" of the capture configuration file, read anew: true (non-zero) asks for the monitor.
  virtual bool MonitorSwitchOn() = 0;
  // Creates and shows the monitor; null when it could not be. It stays until DestroyMonitor.
  virtual MonitorPort* CreateMonitor() = 0;
  virtual void DestroyMonitor() = 0;
};

class CaptureLibrary final : private HostNotifier, public MonitorHost {
 public:
  CaptureLibrary(CaptureDevicePort& device, CaptureWindowPort& window, MonitorFactoryPort& monitors,
                 KeyOutputPort& keys, TimerPort& timers);
  CaptureLibrary(const CaptureLibrary&) = delete;
  CaptureLibrary& operator=(const CaptureLibrary&) = delete;
  CaptureLibrary(CaptureLibrary&&) = delete;
  CaptureLibrary& operator=(CaptureLibrary&&) = delete;
  ~CaptureLibrary() override = default;

  // The exports.
  void Init();
  void SetParentHWND(WindowHandle parent);
  void SetParentWindow(WindowHandle parent);
  void SetFunctionKeyMode(std::int32_t mode);
  void SetMouseMask(std::uint8_t mask);
  void Close();

  // The capture window's messages.
  void OnWindowCreated(WindowHandle window);
  void OnWindowDestroyed(WindowHandle window);
  void OnDeviceChange();
  void OnRecordPosted(std::uintptr_t address);
  // Posted by a reader that ended on its own; anyone can post it, so it only acts on a reader that did.
  void OnReaderEnded();
  // The monitor rows of a reader's start (device kind, mode), when still due; anyone can post it.
  void OnStartRows();
  // A touch-pad data block was forwarded to the touch-pad parent.
  void OnBlockForwarded(std::span<const std::uint8_t> block);
  // A plug status word read by the reader, on the reader's thread.
  void OnPlugEvent(std::uint16_t status);

  // The driver's short requests.
  void SendFunctionKeyMode(std::int32_t mode);
  void SetDeviceMask(bool mask) override;
  std::uint8_t QueryFeatureReport() override;

  [[nodiscard]] std::int32_t ParentKind() const { return m_parentKind; }
  [[nodiscard]] WindowHandle KeyboardParent() const { return m_keyboardParent; }
  [[nodiscard]] WindowHandle TouchPadParent() const { return m_touchPadParent; }
  // Read by the reader thread for each post.
  [[nodiscard]] WindowHandle CaptureWindow() const { return m_captureWindow.load(); }
  [[nodiscard]] std::int32_t FunctionKeyMode() const { return m_engine.Mode(); }
  [[nodiscard]] bool DeviceOpen() const { return m_bDeviceOpen; }
  [[nodiscard]] std::int32_t PendingDeviceKind() const { return m_pendingDeviceKind; }
  // Calls waiting for a stop to end; a handful at most, however many came.
  [[nodiscard]] std::size_t DeferredCalls() const { return m_deferred.size(); }

  ActionEngine& Engine() { return m_engine; }
  BatchRing& Ring() { return m_ring; }
  // Filled only from the monitor; it starts empty at every load.
  DeviceTable& Devices() { return m_devices; }
  // The monitor while it exists; read by the reader thread too.
  [[nodiscard]] MonitorPort* Monitor() const { return m_pMonitor.load(); }

 private:
  // What waits while a stop waits, to be carried out after it. Only the device's and the window's part
  // of a call waits; what it stores was stored when it came.
  struct Deferred {
    enum class Call {
      OpenForInit,   // Init's open
      CreateWindow,  // a parent call's window; `value` is the parent kind
      SetMouseMask,  // `value` is the mask byte
      FinishClose,   // a close's stop, window and monitor; its release went when it came
      DeviceChange,
      ReaderEnded
    };
    Call call = Call::OpenForInit;
    std::uintptr_t value = 0;
  };
  // True when a stop waits and `call` was queued for after it; false when it is to run now.
  bool Defer(const Deferred& call);
  void RunDeferred();
  // Marks a call from outside as running; the outermost one carries out the queued calls at its end.
  class EntryScope {
   public:
    explicit EntryScope(CaptureLibrary& library) : m_library(library) { ++m_library.m_entryDepth; }
    ~EntryScope() {
      if (--m_library.m_entryDepth == 0) m_library.RunDeferred();
    }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;
    EntryScope(EntryScope&&) = delete;
    EntryScope& operator=(EntryScope&&) = delete;

   private:
    CaptureLibrary& m_library;
  };

  // HostNotifier of the engine.
  bool HasParent() const override { return m_keyboardParent != 0; }
  void Post(std::uint8_t code, std::uint8_t state) override;

  void AttachParent(std::int32_t parentKind, WindowHandle parent);
  void OpenForInit();
  void CreateWindowForParent(std::int32_t parentKind);
  void FinishClose();
  void EndReader();
  void CreateCaptureWindow(std::int32_t parentKind);
  void LoadCaptureConfig();
  void DestroyMonitor();
  void OpenCaptureDevice();
  void RequestMode(std::int32_t mode);
  // A request's end: false when the driver kept it past the bound, and the device was given up.
  bool DeviceKept(RequestEnd end);
  void LogModeRows(std::int32_t mode);
  void StopAndCloseDevice();

  CaptureDevicePort& m_device;
  CaptureWindowPort& m_window;
  MonitorFactoryPort& m_monitors;
  ActionEngine m_engine;
  BatchRing m_ring;
  DeviceTable m_devices;
  std::atomic<MonitorPort*> m_pMonitor{nullptr};

  std::int32_t m_parentKind = PARENT_NONE;
  WindowHandle m_keyboardParent = 0;
  WindowHandle m_touchPadParent = 0;
  std::atomic<WindowHandle> m_captureWindow{0};
  bool m_bDeviceOpen = false;
  // A device change came while the device was open: if its reader then ends, the device may already
  // be back, and no further device change may come to say so.
  bool m_bDeviceChangeWhileOpen = false;
  std::int32_t m_pendingDeviceKind = 0;
  bool m_bStartRowsDue = false;
  std::int32_t m_startModeRow = 0;
  // From a close until the host's next Init or parent call: nothing opens the device.
  bool m_bClosed = false;
  // Re-entry (see the top of this file).
  bool m_bStopWaiting = false;        // StopReader waits, serving sent messages
  bool m_bClosing = false;            // a close stops the reader, closes the window and the monitor
  bool m_bReleaseSentInStop = false;  // a close inside the running stop has sent the release
  bool m_bRunningDeferred = false;
  int m_entryDepth = 0;
  std::vector<Deferred> m_deferred;
};

}  // namespace huxel
