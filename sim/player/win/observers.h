// Everything the Wine player watches, gathered into one list of observations in the order they were
// collected: the firmware's log, the observer's log from inside Tessel, the browser's log, the driver's
// request log, the key observer's strokes and the message boxes; the player adds what it sees itself
// (key events posted to its own window, exit codes).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/driver/sim_driver_client.h"
#include "sim/player/notebook_observations.h"
#include "sim/player/win/key_observer.h"
#include "sim/player/win/log_tail.h"
#include "sim/player/win/message_boxes.h"

namespace scenario::wine {

class Observers {
 public:
  // The logs are emptied: a scenario sees only what happens from now on.
  explicit Observers(tessel::sim::SimDriver& driver);

  void Poll();
  void Add(Observation observation) { m_all.push_back(std::move(observation)); }
  void Add(std::vector<Observation> observations);

  [[nodiscard]] const std::vector<Observation>& All() const { return m_all; }
  [[nodiscard]] std::size_t CountSince(Stream stream, double realMs) const;
  [[nodiscard]] const std::vector<MenuSeen>& Menus() const { return m_menus; }
  // The tray icon's identifier from its last addition, and the image it shows now (none once removed).
  [[nodiscard]] std::optional<int> TrayId() const;
  [[nodiscard]] std::optional<std::string> TrayImage() const { return m_trayImage; }
  // The title of the last balloon shown (the icon's tooltip text too); empty before the first.
  [[nodiscard]] const std::string& BalloonTitle() const { return m_balloonTitle; }
  [[nodiscard]] bool KeyObserverRunning() const { return m_keys.running(); }
  MessageBoxes& Boxes() { return m_boxes; }

 private:
  void PollDriver();

  tessel::sim::SimDriver& m_driver;
  LogTail m_firmware;
  LogTail m_observer;
  LogTail m_browser;
  KeyObserver m_keys;
  MessageBoxes m_boxes;
  std::uint32_t m_driverSequence = 0;
  std::uint64_t m_driverActivity = ~0ull;
  std::vector<Observation> m_all;
  std::vector<MenuSeen> m_menus;
  std::optional<std::string> m_trayImage;
  std::string m_balloonTitle;
};

// Where the observer inside Tessel writes (TESSEL_SIM_OBSERVER_LOG, as the observer reads it).
std::wstring ObserverLogPath();
std::wstring FirmwareLogPath();

}  // namespace scenario::wine
