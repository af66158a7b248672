// What the monitor's Windows tests share: a recording host, a temporary folder for the configuration
// file, readers of list views and profile files, and a message pump.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/device_masks.h"
#include "monitor/device_table.h"
#include "monitor/monitor_ports.h"
#include "sim/common/message_pump.h"

namespace huxel::testing {

using Texts = std::vector<std::wstring>;

// Records what the dialog asks of the library. Like the library, it adds the battery row itself when
// its feature query succeeds, and it sends what SetDeviceMask would send for the shared table.
class RecordingHost final : public MonitorHost {
 public:
  explicit RecordingHost(const DeviceTable& devices) : m_devices(devices) {}
  std::uint8_t QueryFeatureReport() override;
  void SetDeviceMask(bool mask) override;

  MonitorPort* monitor = nullptr;
  std::uint8_t battery = 0x5A;
  std::vector<std::string> calls;
  std::vector<std::array<std::uint8_t, kDeviceMaskRequestSize>> maskRequests;

 private:
  const DeviceTable& m_devices;
};

// A new empty folder under the temporary folder, removed with what it holds.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& path() const { return m_path; }
  std::wstring File(const wchar_t* name) const { return m_path + L"\\" + name; }

 private:
  std::wstring m_path;
};

// Every key of a profile file's section with its value, in file order: "KEY=value".
Texts ProfileSection(const std::wstring& file, const wchar_t* section);

// Column titles and the texts of one row of a report-style list view.
Texts ColumnTitles(HWND list);
Texts RowTexts(HWND list, int row);
int RowCount(HWND list);
std::wstring WindowText(HWND window);

using tessel::testing::PumpUntil;

}  // namespace huxel::testing
