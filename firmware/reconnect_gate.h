// How often a lost WMI connection is made again. A held hot key writes to the firmware every 150 ms;
// with the service gone, each write would run the whole COM start and ConnectServer on the user-
// interface thread and report its failure again. After a failed reconnect the gate holds further ones
// back for a pause, during which calls fail at once with the failure's code, and only the first failed
// reconnect of an outage is reported as an event. Time is passed in (milliseconds of a monotonic
// clock), so the rules run on virtual time in the tests.
#pragma once

#include <cstdint>
#include <optional>

namespace tessel {

// Long enough that a held key (150 ms) or a burst of mode changes costs one reconnect; short enough
// that a restarted service is found again within a few seconds.
inline constexpr std::uint64_t kReconnectPauseMs = 5000;

class ReconnectGate {
 public:
  // Whether a reconnect may be tried at `nowMs`: always, unless one failed less than the pause ago.
  [[nodiscard]] bool MayTry(std::uint64_t nowMs) const;
  // Whether a failure of the next reconnect is to be reported: only the first of an outage is.
  [[nodiscard]] bool ReportsFailure() const { return !m_bReported; }
  // The code of the failed reconnect's call, which the calls held back answer with.
  [[nodiscard]] std::int32_t LastCode() const { return m_lastCode; }

  void Failed(std::uint64_t nowMs, std::int32_t code);
  // The connection works again: the next outage is reported and tried at once.
  void Succeeded();

 private:
  std::optional<std::uint64_t> m_failedAt;
  std::int32_t m_lastCode = 0;
  bool m_bReported = false;
};

}  // namespace tessel
