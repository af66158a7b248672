// What the monitor and the capture library say to each other: the rows the library logs, and what the
// dialog asks of the library. The monitor owns these; the capture library implements MonitorHost and
// calls the rest. Portable.
#pragma once

#include <cstdint>
#include <span>

namespace huxel {

// What a device row names. The capture library turns the driver's plug status words and device kinds
// into these, so the monitor needs nothing of the driver's numbers.
enum class DeviceEvent {
  PlugOut,         // "Device Plug-Out"
  PlugIn,          // "Device Plug-In"
  StandardDevice,  // "6001": the plain control device opened
  ElanDevice,      // "6003": the Elan control device opened
  Other,           // a value the log has no name for: an index-only row
};

// The monitor dialog's rows about keys; called only while the monitor exists.
class MonitorSink {
 public:
  virtual ~MonitorSink() = default;
  virtual void AddRawKeyRow(std::span<const std::uint8_t> report, std::int32_t mode) = 0;
  virtual void AddPostRow(std::uint8_t code, std::uint8_t state) = 0;
};

// Every row kind of the monitor dialog, and the two parent calls that choose its log layout and show the
// host's handle ("0x%08X" of its low 32 bits). Called only while the monitor exists, mostly on the
// thread that owns its window; the reader thread calls AddDeviceRow and AddModeRow too (plug events, and
// the device kind and mode when a reader starts). The Win32 monitor carries such a call out on its own
// thread by a sent message, so the calling thread waits until the dialog's thread serves sent messages:
// whoever waits for the reader with the monitor open must keep serving them (MsgWaitForMultipleObjects
// with QS_SENDMESSAGE), and the reader must be stopped before the monitor is destroyed.
class MonitorPort : public MonitorSink {
 public:
  // A touch-pad data block after it was forwarded.
  virtual void AddRawTouchRow(std::span<const std::uint8_t> block) = 0;
  // A mode pushed to the driver: 0 special, 1 standard, any other value an index-only row.
  virtual void AddModeRow(std::int32_t mode) = 0;
  // A plug event the reader saw, or the kind of device a reader starts on.
  virtual void AddDeviceRow(DeviceEvent event) = 0;
  // The battery status byte of a feature report.
  virtual void AddBatteryRow(std::uint8_t status) = 0;
  // Huxel_SetParentHWND: keyboard columns, the handle in the keyboard-parent box.
  virtual void SetKeyboardParent(std::uintptr_t handle) = 0;
  // Huxel_SetParentWindow: touch-pad columns, the handle in the touch-pad-parent box.
  virtual void SetTouchPadParent(std::uintptr_t handle) = 0;
};

// What the monitor dialog asks of the library: its "Battery" button and its "X" (mask 1) and "O"
// (mask 0) buttons. Called on the dialog's thread.
class MonitorHost {
 public:
  virtual ~MonitorHost() = default;
  // The battery byte, or 0 when the device is closed or the request fails; on success the library
  // itself adds the "Battery Status" row.
  virtual std::uint8_t QueryFeatureReport() = 0;
  // One mask (true) or unmask (false) request per entry of the device table; nothing while the device
  // is closed or the table is empty.
  virtual void SetDeviceMask(bool mask) = 0;
};

class NullMonitor final : public MonitorSink {
 public:
  void AddRawKeyRow(std::span<const std::uint8_t> /*report*/, std::int32_t /*mode*/) override {}
  void AddPostRow(std::uint8_t /*code*/, std::uint8_t /*state*/) override {}
};

}  // namespace huxel
