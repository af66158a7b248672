#include "firmware/reconnect_gate.h"

namespace tessel {

bool ReconnectGate::MayTry(std::uint64_t nowMs) const {
  // A clock that went back (it never should) holds nothing back rather than for ever.
  return !m_failedAt || nowMs < *m_failedAt || nowMs - *m_failedAt >= kReconnectPauseMs;
}

void ReconnectGate::Failed(std::uint64_t nowMs, std::int32_t code) {
  m_failedAt = nowMs;
  m_lastCode = code;
  m_bReported = true;
}

void ReconnectGate::Succeeded() {
  m_failedAt.reset();
  m_lastCode = 0;
  m_bReported = false;
}

}  // namespace tessel
