#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/hex.h"
#include "firmware/wmi_calls.h"

namespace tessel {
namespace {

constexpr auto kRefused = static_cast<std::int32_t>(0x8004101D);
constexpr auto kQueryFailed = static_cast<std::int32_t>(0x80041017);
constexpr auto kDropped = static_cast<std::int32_t>(0x80010108);
constexpr auto kWriteBackRefused = static_cast<std::int32_t>(0x80041003);

// What one instance answers: its bytes (or a failed read), its answer to a put (nullopt: the value
// cannot be made) and its answer to the write-back.
struct Instance {
  std::optional<std::vector<std::uint8_t>> bytes = std::vector<std::uint8_t>{};
  std::optional<std::int32_t> put = 0;
  std::int32_t writeBack = 0;
};

// One query's code and whether the failure it reports took the connection with it.
struct QueryAnswer {
  std::int32_t code = 0;
  bool losesConnection = false;
};

// Answers from a table and records every call, so a test compares the whole walk.
class TableWmi final : public WmiClassAccess {
 public:
  WmiLink link = WmiLink::Connected;
  std::vector<QueryAnswer> queries{QueryAnswer{}};  // in turn; the last one answers every later query
  std::vector<bool> reconnects;                     // in turn; none left: the reconnect fails
  std::vector<Instance> instances;
  std::vector<std::string> calls;

  [[nodiscard]] WmiLink Link() const override { return link; }
  bool Reconnect() override {
    calls.emplace_back("reconnect");
    const bool made = m_reconnect < reconnects.size() && reconnects[m_reconnect];
    ++m_reconnect;
    link = made ? WmiLink::Connected : WmiLink::Lost;
    return made;
  }
  std::int32_t Query(std::string_view className) override {
    calls.push_back("query " + std::string(className));
    const QueryAnswer answer = queries[std::min(m_query++, queries.size() - 1)];
    if (answer.losesConnection) link = WmiLink::Lost;
    m_next = 0;
    return answer.code;
  }
  bool NextInstance() override {
    if (m_next >= instances.size()) return false;
    m_current = m_next++;
    return true;
  }
  bool ReadBytes(std::string_view property, std::vector<std::uint8_t>& bytes) override {
    calls.push_back("get " + std::to_string(m_current) + " " + std::string(property));
    if (!instances[m_current].bytes) return false;
    bytes = *instances[m_current].bytes;
    return true;
  }
  std::optional<std::int32_t> PutBytes(std::string_view property, std::span<const std::uint8_t> bytes) override {
    calls.push_back("put " + std::to_string(m_current) + " " + std::string(property) + " " +
                    common::HexBytes(bytes.first(6)) + " +" + std::to_string(bytes.size() - 6));
    return instances[m_current].put;
  }
  std::int32_t WriteBack() override {
    calls.push_back("write back " + std::to_string(m_current));
    return instances[m_current].writeBack;
  }

 private:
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
const std::string kPut0 = "put 0 IOBytes 01 10 05 03 22 0E +58";
const std::string kPut1 = "put 1 IOBytes 01 10 05 03 22 0E +58";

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
      {"no instance", connected, answered, {}, {}, mode, FirmwareResult::Success(), {kQueryAcpi}},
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
    EXPECT_EQ(WriteCommandBlock(wmi, 5, c.data), c.expected);
    EXPECT_EQ(wmi.calls, c.calls);
  }
}

// A failed reconnect leaves the connection lost, not given up: the next call tries once more, and the
// call after a good reconnect finds the connection as it left it.
TEST(WmiCalls, EachCallAfterALostConnectionTriesOneReconnect) {
  TableWmi wmi;
  wmi.queries = {QueryAnswer{kDropped, true}, QueryAnswer{}};
  wmi.reconnects = {false, false, true};
  wmi.instances = {Instance{}};
  const std::vector<std::uint8_t> mode{0x22, 0x0E, 0x77};
  EXPECT_EQ(WriteCommandBlock(wmi, 5, mode), FirmwareResult::Failure(kDropped));
  EXPECT_EQ(WriteCommandBlock(wmi, 5, mode), FirmwareResult::Failure(kFirmwareNotConnected));
  EXPECT_EQ(WriteCommandBlock(wmi, 5, mode), FirmwareResult::Success());
  EXPECT_EQ(WriteCommandBlock(wmi, 5, mode), FirmwareResult::Success());
  EXPECT_EQ(wmi.calls, (Calls{kQueryAcpi, "reconnect", "reconnect", "reconnect", kQueryAcpi, kPut0, "write back 0",
                              kQueryAcpi, kPut0, "write back 0"}));
}

struct SecurityCase {
  const char* name;
  std::int32_t result;
  bool reconnecting;
  bool settled;
};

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
      {"no instance", connected, answered, {}, {}, ok, {}, {kQuerySmbios}},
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
    std::array<std::uint8_t, 4> area{0xEE, 0xEE, 0xEE, 0xEE};  // what an earlier read left
    EXPECT_EQ(ReadSmbiosTable(wmi, area), c.expected);
    std::vector<std::uint8_t> expected = c.table;
    expected.resize(area.size(), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(area.begin(), area.end()), expected);
    EXPECT_EQ(wmi.calls, c.calls);
  }
}

}  // namespace
}  // namespace tessel
