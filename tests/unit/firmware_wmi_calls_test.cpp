/*
 * Runs two WMI walks, writing a command block and reading the SMBIOS table, over a fake connection
 * that answers from tables. A case sets the link, the query answers, the reconnect results and the
 * instances, runs one walk, then compares the result and the log of queries, drops, reconnects,
 * reads and writes, so a superfluous call fails it as surely as a missing one. The reconnect gate
 * lives in the fake and the time is passed in as a number, which lets tests with several calls on
 * one fake check how a failed reconnect holds back the next. Two smaller tables check how single
 * codes are judged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/hex.h"
#include "firmware/firmware_commands.h"
#include "firmware/wmi_calls.h"

namespace tessel {
namespace {

constexpr auto kRefused = static_cast<std::int32_t>(0x8004101D);
constexpr auto kQueryFailed = static_cast<std::int32_t>(0x80041017);
constexpr auto kDropped = static_cast<std::int32_t>(0x80010108);
// The same number as kAccessDenied below. The name only tells whether WriteBack or the enumeration
// gives it, so in these cases the logged calls, not the code, show which step refused.
constexpr auto kWriteBackRefused = static_cast<std::int32_t>(0x80041003);
constexpr auto kAccessDenied = static_cast<std::int32_t>(0x80041003);      // WBEM_E_ACCESS_DENIED
constexpr auto kTransportFailure = static_cast<std::int32_t>(0x80041015);  // WBEM_E_TRANSPORT_FAILURE

// What one instance answers: its bytes (or a failed read), its answer to a put (nullopt: the value
// cannot be made) and its answer to the write-back.
struct Instance {
  // Nullopt is a failed read, an empty vector a good read that gives no bytes. An empty brace pair
  // means nullopt here: Instance{{}, kRefused} would fail a read, which does not matter to the
  // write cases because their walk reads nothing, while Instance{Bytes{}} reads well and yields an
  // empty array.
  std::optional<std::vector<std::uint8_t>> bytes = std::vector<std::uint8_t>{};
  std::optional<std::int32_t> put = 0;
  std::int32_t writeBack = 0;
};

// One query's code and whether the failure it reports took the connection with it; and how its
// enumeration ends: after `after` instances, Next answers `nextCode` (0: the end of the instances).
struct QueryAnswer {
  std::int32_t code = 0;
  // For a loss that Query itself reports, when the link is already Lost as Query returns. A loss
  // reported by Next leaves the fake's link unchanged, and the walk has to call Drop, so "drop" is
  // expected in the log of those cases alone.
  bool losesConnection = false;
  std::int32_t nextCode = 0;
  // With 0 the first Next fails; with 1 instance 0 is handed out and the second Next fails. It has
  // no effect while nextCode is 0.
  std::size_t after = 0;
};

// Answers from a table and records every call, so a test compares the whole walk. Like the COM
// connection, a failed reconnect that is to report its failure writes one event.
class TableWmi final : public WmiClassAccess {
 public:
  WmiLink link = WmiLink::Connected;
  std::vector<QueryAnswer> queries{QueryAnswer{}};  // in turn; the last one answers every later query
  std::vector<bool> reconnects;                     // in turn; none left: the reconnect fails
  std::vector<Instance> instances;
  std::vector<std::string> calls;
  int events = 0;
  // One gate for each fake: every table case starts with a fresh one, while the calls of a longer
  // test share what earlier reconnects left in it.
  ReconnectGate gate;  // the firmware's, kept across calls

  [[nodiscard]] WmiLink Link() const override { return link; }
  bool Reconnect(bool reportFailure) override {
    calls.emplace_back("reconnect");
    const bool made = m_reconnect < reconnects.size() && reconnects[m_reconnect];
    // The index moves on after a failure too, so {false, false, true} fails twice and then
    // connects.
    ++m_reconnect;
    // A failed attempt gives Lost and not NotMade. The difference matters: a walk that finds Lost
    // may try to connect again, one that finds NotMade gives up without a call.
    link = made ? WmiLink::Connected : WmiLink::Lost;
    if (!made && reportFailure) ++events;
    return made;
  }
  void Drop() override {
    calls.emplace_back("drop");
    link = WmiLink::Lost;
  }
  std::int32_t Query(std::string_view className) override {
    calls.push_back("query " + std::string(className));
    // With two answers the third query has index min(2, 1) = 1 and gets the last one again. The
    // vector must not be empty, since size() - 1 would then wrap round to a huge index.
    m_answer = queries[std::min(m_query++, queries.size() - 1)];
    if (m_answer.losesConnection) link = WmiLink::Lost;
    // Each query starts a new enumeration, so a walk that asks again after a reconnect meets
    // instance 0 first.
    m_next = 0;
    return m_answer.code;
  }
  NextAnswer NextInstance() override {
    // Tested before the end of the instances, so an `after` equal to their number turns the end
    // into a failure. An `after` beyond their number is never reached, and the enumeration ends
    // normally.
    if (m_answer.nextCode != 0 && m_next == m_answer.after) return {m_answer.nextCode, false};
    if (m_next >= instances.size()) return {kWbemFalse, false};
    // ReadBytes, PutBytes and WriteBack work on the instance handed out last, so they are
    // meaningful only after a NextInstance that gave an object.
    m_current = m_next++;
    return {kWbemNoError, true};
  }
  bool ReadBytes(std::string_view property, std::vector<std::uint8_t>& bytes) override {
    // Logged before the failure is decided, so a read that fails still shows in the expected
    // calls.
    calls.push_back("get " + std::to_string(m_current) + " " + std::string(property));
    if (!instances[m_current].bytes) return false;
    bytes = *instances[m_current].bytes;
    return true;
  }
  std::optional<std::int32_t> PutBytes(std::string_view property, std::span<const std::uint8_t> bytes) override {
    // Only the first six bytes are spelled out and the rest are counted, so a 64-byte block ends
    // in "+58". Fewer than six bytes would break both first(6) and the subtraction; the blocks put
    // here are always whole ones.
    calls.push_back("put " + std::to_string(m_current) + " " + std::string(property) + " " +
                    common::HexBytes(bytes.first(6)) + " +" + std::to_string(bytes.size() - 6));
    return instances[m_current].put;
  }
  std::int32_t WriteBack() override {
    calls.push_back("write back " + std::to_string(m_current));
    return instances[m_current].writeBack;
  }

 private:
  QueryAnswer m_answer;
  std::size_t m_query = 0;
  std::size_t m_reconnect = 0;
  std::size_t m_next = 0;
  std::size_t m_current = 0;
};

using Calls = std::vector<std::string>;

struct WriteCase {
  const char* name;
  WmiLink link;
  std::vector<QueryAnswer> queries;
  std::vector<bool> reconnects;
  std::vector<Instance> instances;
  std::vector<std::uint8_t> data;
  FirmwareResult expected;
  Calls calls;
};

const std::string kQueryAcpi = "query WMIACPI_IO";
// The block's header 01 10, command 05 and length 03, then the mode's first two data bytes. Its
// third, 77, is already among the 58 that are only counted.
const std::string kPut0 = "put 0 IOBytes 01 10 05 03 22 0E +58";
const std::string kPut1 = "put 1 IOBytes 01 10 05 03 22 0E +58";

// An instance is written back even when it refused the put, and the first negative code ends the
// walk; if both steps refuse, the put's code is returned. A lost connection is made again at most
// once in a call, and only while no instance has had the block, as a second walk would hand the
// command to the first instance twice. A code that does not mean a lost connection is returned
// without a reconnect. Oversized data is refused before the link is looked at, so it costs no
// reconnect even when the connection is lost.
TEST(WmiCalls, CommandBlockGoesToEveryInstanceUntilOneRefuses) {
  const std::vector<std::uint8_t> mode{0x22, 0x0E, 0x77};
  const auto connected = WmiLink::Connected;
  const std::vector<QueryAnswer> answered{QueryAnswer{}};
  const WriteCase cases[] = {
      {"one instance",
       connected,
       answered,
       {},
       {Instance{}},
       mode,
       FirmwareResult::Success(),
       {kQueryAcpi, kPut0, "write back 0"}},
      {"two instances in order",
       connected,
       answered,
       {},
       {Instance{}, Instance{}},
       mode,
       FirmwareResult::Success(),
       {kQueryAcpi, kPut0, "write back 0", kPut1, "write back 1"}},
      {"a refusal is written back and ends the walk",
       connected,
       answered,
       {},
       {Instance{{}, kRefused}, Instance{}},
       mode,
       FirmwareResult::Failure(kRefused),
       {kQueryAcpi, kPut0, "write back 0"}},
      {"the second refuses",
       connected,
       answered,
       {},
       {Instance{}, Instance{{}, kRefused}},
       mode,
       FirmwareResult::Failure(kRefused),
       {kQueryAcpi, kPut0, "write back 0", kPut1, "write back 1"}},
      {"a positive answer is no refusal",
       connected,
       answered,
       {},
       {Instance{{}, 1}, Instance{}},
       mode,
       FirmwareResult::Success(),
       {kQueryAcpi, kPut0, "write back 0", kPut1, "write back 1"}},
      {"a refused write-back is the write's refusal and ends the walk",
       connected,
       answered,
       {},
       {Instance{{}, 0, kWriteBackRefused}, Instance{}},
       mode,
       FirmwareResult::Failure(kWriteBackRefused),
       {kQueryAcpi, kPut0, "write back 0"}},
      {"the second write-back is refused",
       connected,
       answered,
       {},
       {Instance{}, Instance{{}, 0, kWriteBackRefused}},
       mode,
       FirmwareResult::Failure(kWriteBackRefused),
       {kQueryAcpi, kPut0, "write back 0", kPut1, "write back 1"}},
      {"a refused setting's code comes before its refused write-back's",
       connected,
       answered,
       {},
       {Instance{{}, kRefused, kWriteBackRefused}, Instance{}},
       mode,
       FirmwareResult::Failure(kRefused),
       {kQueryAcpi, kPut0, "write back 0"}},
      {"a positive write-back answer is no refusal",
       connected,
       answered,
       {},
       {Instance{{}, 0, 1}, Instance{}},
       mode,
       FirmwareResult::Success(),
       {kQueryAcpi, kPut0, "write back 0", kPut1, "write back 1"}},
      {"no value, nothing written back",
       connected,
       answered,
       {},
       {Instance{{}, std::nullopt}, Instance{}},
       mode,
       FirmwareResult::Failure(kFirmwareOutOfMemory),
       {kQueryAcpi, kPut0}},
      {"no instance", connected, answered, {}, {}, mode, FirmwareResult::Failure(kWbemNotFound), {kQueryAcpi}},
      // With WBEM_FLAG_RETURN_IMMEDIATELY the provider's refusal comes from Next, not from the query.
      {"the enumeration refuses the user",
       connected,
       {QueryAnswer{0, false, kAccessDenied, 0}},
       {true},
       {Instance{}},
       mode,
       FirmwareResult::Failure(kAccessDenied),
       {kQueryAcpi}},
      {"the enumeration refuses after the first instance",
       connected,
       {QueryAnswer{0, false, kAccessDenied, 1}},
       {true},
       {Instance{}, Instance{}},
       mode,
       FirmwareResult::Failure(kAccessDenied),
       {kQueryAcpi, kPut0, "write back 0"}},
      {"the enumeration loses the connection: connected again, asked again",
       connected,
       {QueryAnswer{0, false, kDropped, 0}, QueryAnswer{}},
       {true},
       {Instance{}},
       mode,
       FirmwareResult::Success(),
       {kQueryAcpi, "drop", "reconnect", kQueryAcpi, kPut0, "write back 0"}},
      {"a transport failure in the enumeration is a lost connection",
       connected,
       {QueryAnswer{0, false, kTransportFailure, 0}, QueryAnswer{}},
       {true},
       {Instance{}},
       mode,
       FirmwareResult::Success(),
       {kQueryAcpi, "drop", "reconnect", kQueryAcpi, kPut0, "write back 0"}},
      {"the enumeration loses the connection and the reconnect fails",
       connected,
       {QueryAnswer{0, false, kDropped, 0}},
       {false},
       {Instance{}},
       mode,
       FirmwareResult::Failure(kDropped),
       {kQueryAcpi, "drop", "reconnect"}},
      {"lost once the first instance had the block: not handed out twice",
       connected,
       {QueryAnswer{0, false, kDropped, 1}, QueryAnswer{}},
       {true},
       {Instance{}, Instance{}},
       mode,
       FirmwareResult::Failure(kDropped),
       {kQueryAcpi, kPut0, "write back 0", "drop"}},
      {"the new connection's enumeration is lost too: no second reconnect",
       connected,
       {QueryAnswer{0, false, kDropped, 0}},
       {true, true},
       {Instance{}},
       mode,
       FirmwareResult::Failure(kDropped),
       {kQueryAcpi, "drop", "reconnect", kQueryAcpi, "drop"}},
      {"a failed query that keeps the connection is not retried",
       connected,
       {QueryAnswer{kFirmwareOutOfMemory, false}},
       {true},
       {Instance{}},
       mode,
       FirmwareResult::Failure(kFirmwareOutOfMemory),
       {kQueryAcpi}},
      {"a query that loses the connection: connected again, asked again",
       connected,
       {QueryAnswer{kDropped, true}, QueryAnswer{}},
       {true},
       {Instance{}},
       mode,
       FirmwareResult::Success(),
       {kQueryAcpi, "reconnect", kQueryAcpi, kPut0, "write back 0"}},
      {"a query that loses the connection and a failed reconnect: the query's code",
       connected,
       {QueryAnswer{kQueryFailed, true}},
       {false},
       {Instance{}},
       mode,
       FirmwareResult::Failure(kQueryFailed),
       {kQueryAcpi, "reconnect"}},
      {"the query fails again on the new connection: no second reconnect",
       connected,
       {QueryAnswer{kDropped, true}, QueryAnswer{kQueryFailed, true}},
       {true, true},
       {Instance{}},
       mode,
       FirmwareResult::Failure(kQueryFailed),
       {kQueryAcpi, "reconnect", kQueryAcpi}},
      {"lost earlier: connected again before the query",
       WmiLink::Lost,
       answered,
       {true},
       {Instance{}},
       mode,
       FirmwareResult::Success(),
       {"reconnect", kQueryAcpi, kPut0, "write back 0"}},
      {"lost earlier and the reconnect fails",
       WmiLink::Lost,
       answered,
       {false},
       {Instance{}},
       mode,
       FirmwareResult::Failure(kFirmwareNotConnected),
       {"reconnect"}},
      {"lost earlier, connected again, and the query fails: no second reconnect",
       WmiLink::Lost,
       {QueryAnswer{kQueryFailed, true}},
       {true, true},
       {Instance{}},
       mode,
       FirmwareResult::Failure(kQueryFailed),
       {"reconnect", kQueryAcpi}},
      {"never connected",
       WmiLink::NotMade,
       answered,
       {true},
       {Instance{}},
       mode,
       FirmwareResult::Failure(kFirmwareNotConnected),
       {}},
      {"61 data bytes",
       connected,
       answered,
       {},
       {Instance{}},
       std::vector<std::uint8_t>(61, 0xAA),
       FirmwareResult::Failure(kFirmwareInvalidArgument),
       {}},
      {"61 data bytes on a lost connection: no reconnect",
       WmiLink::Lost,
       answered,
       {true},
       {Instance{}},
       std::vector<std::uint8_t>(61, 0xAA),
       FirmwareResult::Failure(kFirmwareInvalidArgument),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableWmi wmi;
    wmi.link = c.link;
    wmi.queries = c.queries;
    wmi.reconnects = c.reconnects;
    wmi.instances = c.instances;
    // The gate is fresh here, so the first reconnect is let through even at time 0.
    EXPECT_EQ(WriteCommandBlock(wmi, wmi.gate, 0, 5, c.data), c.expected);
    EXPECT_EQ(wmi.calls, c.calls);
  }
}

// A failed reconnect leaves the connection lost, not given up: the first call after the pause tries
// once more, and the call after a good reconnect finds the connection as it left it.
TEST(WmiCalls, EachCallAfterThePauseTriesOneReconnect) {
  TableWmi wmi;
  // The first query loses the connection; the second answer serves the two calls that get as far
  // as a query after the good reconnect.
  wmi.queries = {QueryAnswer{kDropped, true}, QueryAnswer{}};
  wmi.reconnects = {false, false, true};
  wmi.instances = {Instance{}};
  const std::vector<std::uint8_t> mode{0x22, 0x0E, 0x77};
  EXPECT_EQ(WriteCommandBlock(wmi, wmi.gate, 0, 5, mode), FirmwareResult::Failure(kDropped));
  // The link is already lost, so this call starts with the reconnect and never gets to a query.
  // That is why its code is kFirmwareNotConnected and not the kDropped of the first call.
  EXPECT_EQ(WriteCommandBlock(wmi, wmi.gate, kReconnectPauseMs, 5, mode),
            FirmwareResult::Failure(kFirmwareNotConnected));
  EXPECT_EQ(WriteCommandBlock(wmi, wmi.gate, 2 * kReconnectPauseMs, 5, mode), FirmwareResult::Success());
  // One millisecond after the good reconnect: the link is Connected, so the gate is not needed and
  // the call goes straight to its query.
  EXPECT_EQ(WriteCommandBlock(wmi, wmi.gate, 2 * kReconnectPauseMs + 1, 5, mode), FirmwareResult::Success());
  EXPECT_EQ(wmi.calls, (Calls{kQueryAcpi, "reconnect", "reconnect", "reconnect", kQueryAcpi, kPut0, "write back 0",
                              kQueryAcpi, kPut0, "write back 0"}));
}

// The firmware port over the table, on a virtual clock, as WmiFirmware is over COM.
class TableFirmware final : public FirmwarePort {
 public:
  explicit TableFirmware(TableWmi& wmi) : m_wmi(wmi) {}
  // Set by the test before a request. FirmwareCommands knows no time, so the port has to supply it
  // to the walks.
  std::uint64_t nowMs = 0;
  FirmwareResult Connect() override { return FirmwareResult::Success(); }
  FirmwareResult ReadSmbiosData() override {
    std::array<std::uint8_t, 16> table{};
    return ReadSmbiosTable(m_wmi, m_wmi.gate, nowMs, table);
  }
  MachineIdentity ParseSystemInfo() override { return {}; }
  FirmwareResult SendAcpiCommand(std::uint8_t command, std::span<const std::uint8_t> data) override {
    // The port and a direct call on the same table share one gate, so all commands sent through
    // this port are held back together.
    return WriteCommandBlock(m_wmi, m_wmi.gate, nowMs, command, data);
  }

 private:
  TableWmi& m_wmi;
};

// Counts attempts, failed ones included, since the fake logs a reconnect before it decides the
// outcome.
std::size_t Reconnects(const TableWmi& wmi) {
  return static_cast<std::size_t>(std::ranges::count(wmi.calls, "reconnect"));
}

// Hot key 6 held with the WMI service gone: its repeat writes every 150 ms. The first write finds the
// connection lost and tries one reconnect, which fails and is reported; the other 19 fail at once with
// that code, with no COM start and no event of their own.
TEST(WmiCalls, AHeldHotKeyWithTheServiceGoneReconnectsOnceAndReportsOnce) {
  TableWmi wmi;
  // The reconnect list stays empty, so every attempt fails for as long as the test runs.
  wmi.queries = {QueryAnswer{kDropped, true}};  // the service is gone: every query loses the connection
  TableFirmware firmware(wmi);
  FirmwareCommands commands(firmware);
  for (int call = 0; call < 20; ++call) {
    // The calls run from 1000 to 1000 + 19 * 150 = 3850 ms. They stay within one pause only while
    // kReconnectPauseMs is greater than 2850; a shorter pause would let a second reconnect through
    // and fail the counts below.
    firmware.nowMs = 1000 + static_cast<std::uint64_t>(call) * 150;
    EXPECT_EQ(commands.RunHotKey(5), FirmwareResult::Failure(kDropped)) << "call " << call;
  }
  EXPECT_EQ(Reconnects(wmi), 1U);
  EXPECT_EQ(wmi.events, 1);
  // The 19 later calls leave no trace here, not even a query: the gate answers them with the code
  // it kept from the first.
  EXPECT_EQ(wmi.calls, (Calls{kQueryAcpi, "reconnect"}));

  // The key still held once the pause is over: one more reconnect, not reported again; a mode change
  // in the next pause fails at once with its code.
  firmware.nowMs = 1000 + kReconnectPauseMs;
  // The pause is over at exactly its length, not one millisecond later. This call finds the link
  // lost and does not query, so its failure is kFirmwareNotConnected, and that becomes the code
  // repeated during the next pause.
  EXPECT_EQ(commands.RunHotKey(5), FirmwareResult::Failure(kFirmwareNotConnected));
  firmware.nowMs += 150;
  // A different command, yet held back as well: the gate belongs to the connection and not to the
  // request.
  EXPECT_EQ(commands.SelectModeSetting(), FirmwareResult::Failure(kFirmwareNotConnected));
  EXPECT_EQ(Reconnects(wmi), 2U);
  EXPECT_EQ(wmi.events, 1);
}

// The service comes back: the first call after the pause connects, and the next outage is tried at
// once and reported again.
TEST(WmiCalls, AServiceThatReturnsIsFoundAfterThePauseAndTheNextOutageIsReported) {
  TableWmi wmi;
  // The three answers go to the first, third and fourth calls. The second call is stopped by the
  // gate and uses up neither a query answer nor a reconnect result.
  wmi.queries = {QueryAnswer{kDropped, true}, QueryAnswer{}, QueryAnswer{kDropped, true}};
  wmi.reconnects = {false, true, false};
  wmi.instances = {Instance{}};
  const std::vector<std::uint8_t> mode{0x22, 0x0E, 0x77};
  EXPECT_EQ(WriteCommandBlock(wmi, wmi.gate, 0, 5, mode), FirmwareResult::Failure(kDropped));
  // One millisecond before the pause ends the kept code still comes back; the next line, at the
  // full pause, connects.
  EXPECT_EQ(WriteCommandBlock(wmi, wmi.gate, kReconnectPauseMs - 1, 5, mode), FirmwareResult::Failure(kDropped));
  EXPECT_EQ(WriteCommandBlock(wmi, wmi.gate, kReconnectPauseMs, 5, mode), FirmwareResult::Success());
  // Only 10 ms after the last reconnect, but that one succeeded, so no pause is running and the
  // new loss is tried at once. It fails, which makes the third reconnect and the second event.
  EXPECT_EQ(WriteCommandBlock(wmi, wmi.gate, kReconnectPauseMs + 10, 5, mode), FirmwareResult::Failure(kDropped));
  EXPECT_EQ(Reconnects(wmi), 3U);
  EXPECT_EQ(wmi.events, 2);
}

struct NextCase {
  const char* name;
  NextAnswer answer;
  NextOutcome outcome;
};

// The code is judged before the object. A failure that came with an object stays a failure, and so
// does the unknown success code 2. The object decides only for kWbemFalse: with one it is still an
// instance to handle, without one it is the end. A time-out with nothing also counts as the end.
TEST(WmiCalls, NextAnswersAreAnObjectTheEndARefusalOrALostConnection) {
  const NextCase cases[] = {
      {"one object", {kWbemNoError, true}, NextOutcome::Instance},
      {"end of the enumeration", {kWbemFalse, false}, NextOutcome::End},
      {"the last object with the end", {kWbemFalse, true}, NextOutcome::Instance},
      {"timed out with nothing", {kWbemTimedOut, false}, NextOutcome::End},
      {"access denied", {kAccessDenied, false}, NextOutcome::Failed},
      {"transport failure", {kTransportFailure, false}, NextOutcome::ConnectionLost},
      {"disconnected", {kDropped, false}, NextOutcome::ConnectionLost},
      {"RPC server unavailable", {static_cast<std::int32_t>(0x800706BA), false}, NextOutcome::ConnectionLost},
      {"RPC call failed", {static_cast<std::int32_t>(0x800706BE), false}, NextOutcome::ConnectionLost},
      {"server died", {static_cast<std::int32_t>(0x80010007), false}, NextOutcome::ConnectionLost},
      {"not supported", {static_cast<std::int32_t>(0x8004100C), false}, NextOutcome::Failed},
      {"a failure that came with an object", {kAccessDenied, true}, NextOutcome::Failed},
      {"an unknown success code", {2, true}, NextOutcome::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassifyNext(c.answer), c.outcome);
  }
}

struct SecurityCase {
  const char* name;
  std::int32_t result;
  bool reconnecting;
  bool settled;
};

// COM lets a process set its security once, so connecting again normally gets the answer that it
// is already set, and there it counts as settled. At the first start the same answer means that
// other code in the process set it, with levels this program did not choose. A real refusal is
// never settled, and any code that is not negative is.
TEST(WmiCalls, SecuritySetBeforeIsOursOnlyWhenConnectingAgain) {
  const SecurityCase cases[] = {
      {"set at start", 0, false, true},
      {"set again", 0, true, true},
      {"a positive answer at start", 1, false, true},
      {"set before, at start", kComSecurityAlreadySet, false, false},
      {"set before, connecting again", kComSecurityAlreadySet, true, true},
      {"refused, connecting again", static_cast<std::int32_t>(0x80070005), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComSecuritySettled(c.result, c.reconnecting), c.settled);
  }
}

struct SmbiosCase {
  const char* name;
  WmiLink link;
  std::vector<QueryAnswer> queries;
  std::vector<bool> reconnects;
  std::vector<Instance> instances;
  FirmwareResult expected;
  std::vector<std::uint8_t> table;  // the area's first bytes afterwards; the rest must be zero
  Calls calls;
};

const std::string kQuerySmbios = "query MSSmBios_RawSMBiosTables";

// A lost connection that cannot be made again, one never made and a failed read all give
// kFirmwareFailed here, where the block write returns the query's code or kFirmwareNotConnected. A
// refusing enumeration and an empty one keep their own codes in both walks. Bytes copied before a
// failed read stay in the area, so a failure does not mean that the area is empty.
TEST(WmiCalls, SmbiosInstancesAreCopiedInTurnSoTheLastWins) {
  using Bytes = std::vector<std::uint8_t>;
  const auto failed = FirmwareResult::Failure(kFirmwareFailed);
  const auto ok = FirmwareResult::Success();
  const auto connected = WmiLink::Connected;
  const std::vector<QueryAnswer> answered{QueryAnswer{}};
  const std::string get0 = "get 0 SMBiosData";
  const std::string get1 = "get 1 SMBiosData";
  const SmbiosCase cases[] = {
      {"one instance", connected, answered, {}, {Instance{Bytes{1, 2, 3}}}, ok, {1, 2, 3}, {kQuerySmbios, get0}},
      // Each copy starts at the area's start; a shorter last one leaves the tail of the one before.
      {"last wins",
       connected,
       answered,
       {},
       {Instance{Bytes{1, 2, 3}}, Instance{Bytes{9}}},
       ok,
       {9, 2, 3},
       {kQuerySmbios, get0, get1}},
      {"not a byte array copies nothing", connected, answered, {}, {Instance{Bytes{}}}, ok, {}, {kQuerySmbios, get0}},
      {"cut at the area's end",
       connected,
       answered,
       {},
       {Instance{Bytes{1, 2, 3, 4, 5, 6}}},
       ok,
       {1, 2, 3, 4},
       {kQuerySmbios, get0}},
      {"a failed read ends it",
       connected,
       answered,
       {},
       {Instance{Bytes{1, 2}}, Instance{std::nullopt}, Instance{Bytes{7}}},
       failed,
       {1, 2},
       {kQuerySmbios, get0, get1}},
      {"no instance", connected, answered, {}, {}, FirmwareResult::Failure(kWbemNotFound), {}, {kQuerySmbios}},
      {"the enumeration refuses the user",
       connected,
       {QueryAnswer{0, false, kAccessDenied, 0}},
       {true},
       {Instance{Bytes{1}}},
       FirmwareResult::Failure(kAccessDenied),
       {},
       {kQuerySmbios}},
      {"the enumeration loses the connection: connected again, asked again",
       connected,
       {QueryAnswer{0, false, kDropped, 0}, QueryAnswer{}},
       {true},
       {Instance{Bytes{1}}},
       ok,
       {1},
       {kQuerySmbios, "drop", "reconnect", kQuerySmbios, get0}},
      {"a query that loses the connection and a failed reconnect",
       connected,
       {QueryAnswer{kQueryFailed, true}},
       {false},
       {Instance{Bytes{1}}},
       failed,
       {},
       {kQuerySmbios, "reconnect"}},
      {"a query that loses the connection: connected again, asked again",
       connected,
       {QueryAnswer{kDropped, true}, QueryAnswer{}},
       {true},
       {Instance{Bytes{1}}},
       ok,
       {1},
       {kQuerySmbios, "reconnect", kQuerySmbios, get0}},
      {"lost earlier: connected again before the query",
       WmiLink::Lost,
       answered,
       {true},
       {Instance{Bytes{1}}},
       ok,
       {1},
       {"reconnect", kQuerySmbios, get0}},
      {"lost earlier and the reconnect fails",
       WmiLink::Lost,
       answered,
       {false},
       {Instance{Bytes{1}}},
       failed,
       {},
       {"reconnect"}},
      {"never connected", WmiLink::NotMade, answered, {true}, {Instance{Bytes{1}}}, failed, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableWmi wmi;
    wmi.link = c.link;
    wmi.queries = c.queries;
    wmi.reconnects = c.reconnects;
    wmi.instances = c.instances;
    // Four bytes, so the six-byte instance is cut to 1, 2, 3, 4. The filler shows that the area is
    // cleared on every path, even when the connection was never made and nothing is asked.
    std::array<std::uint8_t, 4> area{0xEE, 0xEE, 0xEE, 0xEE};  // what an earlier read left
    EXPECT_EQ(ReadSmbiosTable(wmi, wmi.gate, 0, area), c.expected);
    std::vector<std::uint8_t> expected = c.table;
    // Pads the case's short list with zeros to the area's size, so {9, 2, 3} is compared as 9, 2,
    // 3, 0 and a leftover EE would show.
    expected.resize(area.size(), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(area.begin(), area.end()), expected);
    EXPECT_EQ(wmi.calls, c.calls);
  }
}

}  // namespace
}  // namespace tessel
