#include "sim/player/win/observers.h"

#include <windows.h>

#include <array>

#include "sim/common/log_line.h"
#include "sim/common/notebook_logs.h"

namespace scenario::wine {
namespace {

std::wstring Variable(const wchar_t* name, const wchar_t* fallback) {
  std::array<wchar_t, MAX_PATH> value{};
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(value.data()) : std::wstring(fallback);
}

std::wstring Emptied(const std::wstring& path) {
  ::DeleteFileW(path.c_str());
  return path;
}

}  // namespace

std::wstring ObserverLogPath() { return Variable(L"TESSEL_SIM_OBSERVER_LOG", L"C:\\tessel-sim\\observer.log"); }
std::wstring FirmwareLogPath() { return Variable(L"TESSEL_SIM_FIRMWARE_LOG", tessel::testing::kFirmwareLog); }

Observers::Observers(tessel::sim::SimDriver& driver)
    : m_driver(driver),
      m_firmware(Emptied(FirmwareLogPath())),
      m_observer(Emptied(ObserverLogPath())),
      m_browser(Emptied(tessel::testing::kBrowserLog)) {
  for (const auto& entry : m_driver.ReadLog()) m_driverSequence = std::max(m_driverSequence, entry.sequence);
}

void Observers::Add(std::vector<Observation> observations) {
  for (auto& o : observations) m_all.push_back(std::move(o));
}

void Observers::Poll() {
  for (const auto& line : m_firmware.NewLines()) {
    if (auto o = FirmwareLogObservation(line)) m_all.push_back(std::move(*o));
  }
  for (const auto& line : m_observer.NewLines()) {
    if (auto o = ObserverLogObservation(line)) {
      // The image the icon shows: added with one, changed to another, gone.
      if (o->text.starts_with("icon-added ")) m_trayImage = line.substr(line.rfind(' ') + 1);
      if (o->text == "icon special" || o->text == "icon standard") m_trayImage = o->text.substr(5);
      if (o->text == "icon-removed") m_trayImage.reset();
      // `<ms> tray balloon "<title>" "<text>"`: the observation keeps the text alone.
      if (const auto at = line.find(" tray balloon \""); at != std::string::npos) {
        const auto begin = at + 15;
        m_balloonTitle = line.substr(begin, line.find('"', begin) - begin);
      }
      m_all.push_back(std::move(*o));
    }
    if (auto menu = ObserverLogMenu(line)) m_menus.push_back(std::move(*menu));
  }
  const double now = tessel::sim::MillisecondsNow();
  for (const auto& line : m_browser.NewLines()) m_all.push_back(BrowserObservation(line, now));
  Add(m_keys.Take());
  Add(m_boxes.Take());
  PollDriver();
}

// The driver's log has no times: an entry is stamped when it is first read, which is at most one poll
// after it was written.
void Observers::PollDriver() {
  // The counters are cheap to read, the log is not: read it when something was opened, closed or asked.
  const auto counters = m_driver.GetCounters();
  if (!counters) return;
  const std::uint64_t activity =
      counters->requests + counters->opens[0] + counters->opens[1] + counters->closes[0] + counters->closes[1];
  if (activity == m_driverActivity) return;
  m_driverActivity = activity;
  const double now = tessel::sim::MillisecondsNow();
  for (const auto& entry : m_driver.ReadLog()) {
    if (entry.sequence <= m_driverSequence) continue;
    m_driverSequence = entry.sequence;
    const DriverEntry kind = entry.event == tessel::sim::LogEvent::Open      ? DriverEntry::kOpen
                             : entry.event == tessel::sim::LogEvent::Request ? DriverEntry::kRequest
                                                                             : DriverEntry::kClose;
    if (entry.event == tessel::sim::LogEvent::Cleanup) continue;  // Windows sends it before the close; Wine does not
    if (auto text =
            DriverOutputText(kind, tessel::sim::DeviceName(entry.device), tessel::sim::RequestName(entry.code))) {
      m_all.push_back({Stream::kDriver, std::move(*text), now});
    }
  }
}

std::size_t Observers::CountSince(Stream stream, double realMs) const {
  std::size_t count = 0;
  for (const auto& o : m_all) {
    if (o.stream == stream && o.atMs >= realMs) ++count;
  }
  return count;
}

std::optional<int> Observers::TrayId() const {
  for (auto o = m_all.rbegin(); o != m_all.rend(); ++o) {
    if (o->text.starts_with("icon-added ")) return std::atoi(o->text.c_str() + 11);
  }
  return std::nullopt;
}

}  // namespace scenario::wine
