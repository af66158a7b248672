#include "firmware/wmi_calls.h"

#include <algorithm>
#include <array>

#include "firmware/command_block.h"

namespace tessel {
namespace {

// Codes that say the service or the way to it is gone: RPC_E_DISCONNECTED, RPC_E_SERVER_DIED,
// RPC_E_SERVER_DIED_DNE, RPC_S_SERVER_UNAVAILABLE, RPC_S_CALL_FAILED, RPC_S_CALL_FAILED_DNE,
// CO_E_OBJNOTCONNECTED, WBEM_E_TRANSPORT_FAILURE and WBEM_E_SHUTTING_DOWN (the service is stopping).
constexpr std::array<std::uint32_t, 9> kLostConnectionCodes{0x80010108, 0x80010007, 0x80010012, 0x800706BA, 0x800706BE,
                                                            0x800706BF, 0x800401FD, 0x80041015, 0x80041033};

// Whether the connection could run the class's query, and the code: the query's own when it ran
// (negative: it failed), else why there was no connection to run it on.
struct QueryResult {
  bool ran = false;
  std::int32_t code = 0;
};

// One call's use of the connection. A connection lost earlier, or lost by this very call, is made
// again once, and the query runs on the new one: a restarted WMI service or a dropped connection then
// costs no failure. One reconnect per call at most, so a service that stays away never keeps a call
// looping; and none while the gate holds reconnects back after a failed one, so that a held hot key
// does not run the COM start six times a second. A connection never made is left alone: the program
// decided at its start to run without firmware.
class CallLink {
 public:
  CallLink(WmiClassAccess& wmi, ReconnectGate& gate, std::uint64_t nowMs) : m_wmi(wmi), m_gate(gate), m_nowMs(nowMs) {}

  QueryResult Query(std::string_view className) {
    switch (m_wmi.Link()) {
      case WmiLink::Connected:
        break;
      case WmiLink::Lost:
        if (!Reconnect(kFirmwareNotConnected)) return {false, m_failure};
        break;
      case WmiLink::NotMade:
        return {false, kFirmwareNotConnected};
    }
    const std::int32_t query = m_wmi.Query(className);
    // A failure that left the connection standing (the query never ran) is no lost connection.
    if (query >= 0 || m_wmi.Link() != WmiLink::Lost) return {true, query};
    if (!Reconnect(query)) return {true, query};
    return {true, m_wmi.Query(className)};
  }

  // The enumeration found the connection lost (`lostCode`): it is given up, and made again with the
  // query run once more when `mayRepeat` and this call has not reconnected yet.
  QueryResult QueryAgain(std::string_view className, std::int32_t lostCode, bool mayRepeat) {
    m_wmi.Drop();
    if (!mayRepeat || !Reconnect(lostCode)) return {false, mayRepeat ? m_failure : lostCode};
    return {true, m_wmi.Query(className)};
  }

 private:
  // `codeIfFailed`: what the call answers when the reconnect fails, and what the calls held back
  // answer with until the gate lets the next one try.
  bool Reconnect(std::int32_t codeIfFailed) {
    if (m_bReconnected) {
      m_failure = codeIfFailed;
      return false;
    }
    if (!m_gate.MayTry(m_nowMs)) {
      m_failure = m_gate.LastCode();
      return false;
    }
    m_bReconnected = true;
    if (m_wmi.Reconnect(m_gate.ReportsFailure())) {
      m_gate.Succeeded();
      return true;
    }
    m_gate.Failed(m_nowMs, codeIfFailed);
    m_failure = codeIfFailed;
    return false;
  }

  WmiClassAccess& m_wmi;
  ReconnectGate& m_gate;
  std::uint64_t m_nowMs;
  bool m_bReconnected = false;
  std::int32_t m_failure = kFirmwareNotConnected;
};

}  // namespace

NextOutcome ClassifyNext(NextAnswer answer) {
  // WBEM_S_FALSE may come with the last object ("the end, even if objects were returned"); with
  // WBEM_INFINITE a time-out cannot come, and one that comes anyway with nothing is taken as the end
  // rather than asked again, which could loop for ever.
  if (answer.code == kWbemNoError || answer.code == kWbemFalse || answer.code == kWbemTimedOut) {
    return answer.returned ? NextOutcome::Instance : NextOutcome::End;
  }
  return LosesConnection(answer.code) ? NextOutcome::ConnectionLost : NextOutcome::Failed;
}

bool LosesConnection(std::int32_t code) {
  return std::ranges::find(kLostConnectionCodes, static_cast<std::uint32_t>(code)) != kLostConnectionCodes.end();
}

bool ComSecuritySettled(std::int32_t result, bool reconnecting) {
  return result >= 0 || (reconnecting && result == kComSecurityAlreadySet);
}

// A class that yields no instance at all is a failure in both calls, not the success it once was: with
// nothing to write to, the firmware never got the block, and the icon and balloon would show a mode the
// keys do not have; with no table, the support page loses the model and serial without a word. Windows
// itself answers a data block that no driver provides with an error from Next, so an empty success
// means a provider that has nothing to give, which the user and the administrator are to be told of.
FirmwareResult ReadSmbiosTable(WmiClassAccess& wmi, ReconnectGate& gate, std::uint64_t nowMs,
                               std::span<std::uint8_t> table) {
  std::ranges::fill(table, std::uint8_t{0});
  CallLink link(wmi, gate, nowMs);
  QueryResult query = link.Query(kSmbiosClass);
  std::vector<std::uint8_t> bytes;
  bool read = false;
  for (;;) {
    if (!query.ran || query.code < 0) return FirmwareResult::Failure(kFirmwareFailed);
    const NextAnswer next = wmi.NextInstance();
    switch (ClassifyNext(next)) {
      case NextOutcome::Instance:
        bytes.clear();
        if (!wmi.ReadBytes(kSmbiosProperty, bytes)) return FirmwareResult::Failure(kFirmwareFailed);
        // The whole table, up to the area's size: real tables place System Information well past the
        // first two kilobytes, and a shorter copy would lose the model and serial number.
        std::copy_n(bytes.begin(), std::min(bytes.size(), table.size()), table.begin());
        read = true;
        continue;
      case NextOutcome::End:
        return read ? FirmwareResult::Success() : FirmwareResult::Failure(kWbemNotFound);
      case NextOutcome::Failed:
        return FirmwareResult::Failure(next.code);
      case NextOutcome::ConnectionLost:
        query = link.QueryAgain(kSmbiosClass, next.code, !read);
        if (!query.ran) return FirmwareResult::Failure(next.code);
        continue;
    }
  }
}

FirmwareResult WriteCommandBlock(WmiClassAccess& wmi, ReconnectGate& gate, std::uint64_t nowMs, std::uint8_t command,
                                 std::span<const std::uint8_t> data) {
  if (wmi.Link() == WmiLink::NotMade) return FirmwareResult::Failure(kFirmwareNotConnected);
  const auto block = BuildCommandBlock(command, data, static_cast<int>(data.size()));
  if (!block) return FirmwareResult::Failure(kFirmwareInvalidArgument);
  CallLink link(wmi, gate, nowMs);
  QueryResult query = link.Query(kAcpiClass);
  bool written = false;
  for (;;) {
    if (query.code < 0 || !query.ran) return FirmwareResult::Failure(query.code);
    const NextAnswer next = wmi.NextInstance();
    switch (ClassifyNext(next)) {
      case NextOutcome::Instance: {
        const auto put = wmi.PutBytes(kAcpiProperty, *block);
        if (!put) return FirmwareResult::Failure(kFirmwareOutOfMemory);
        // Written back whatever the setting said. The setting only changed the local copy: the firmware
        // gets the block by the write-back alone, so its refusal is the write's refusal too.
        const std::int32_t writtenBack = wmi.WriteBack();
        if (*put < 0) return FirmwareResult::Failure(*put);
        if (writtenBack < 0) return FirmwareResult::Failure(writtenBack);
        written = true;
        continue;
      }
      case NextOutcome::End:
        return written ? FirmwareResult::Success() : FirmwareResult::Failure(kWbemNotFound);
      case NextOutcome::Failed:
        return FirmwareResult::Failure(next.code);
      case NextOutcome::ConnectionLost:
        // Asked again only while no instance has the block: a second round would hand it to the
        // firmware twice, and a hot key's command would act twice.
        query = link.QueryAgain(kAcpiClass, next.code, !written);
        if (!query.ran) return FirmwareResult::Failure(next.code);
        continue;
    }
  }
}

}  // namespace tessel
