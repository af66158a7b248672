#include <gtest/gtest.h>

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
constexpr auto kWriteBackRefused = static_cast<std::int32_t>(0x80041003);

// What one instance answers: its bytes (or a failed read), its answer to a put (nullopt: the value
// cannot be made) and its answer to the write-back.
struct Instance {
  std::optional<std::vector<std::uint8_t>> bytes = std::vector<std::uint8_t>{};
  std::optional<std::int32_t> put = 0;
  std::int32_t writeBack = 0;
};

// Answers from a table and records every call, so a test compares the whole walk.
class TableWmi final : public WmiClassAccess {
 public:
  bool connected = true;
  std::int32_t queryResult = 0;
  std::vector<Instance> instances;
  std::vector<std::string> calls;

  [[nodiscard]] bool Connected() const override { return connected; }
  std::int32_t Query(std::string_view className) override {
    calls.push_back("query " + std::string(className));
    m_next = 0;
    return queryResult;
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
  std::size_t m_next = 0;
  std::size_t m_current = 0;
};

using Calls = std::vector<std::string>;

struct WriteCase {
  const char* name;
  bool connected;
  std::int32_t queryResult;
  std::vector<Instance> instances;
  std::vector<std::uint8_t> data;
  FirmwareResult expected;
  Calls calls;
};

const std::string kPut0 = "put 0 IOBytes 01 10 05 03 22 0E +58";
const std::string kPut1 = "put 1 IOBytes 01 10 05 03 22 0E +58";

TEST(WmiCalls, CommandBlockGoesToEveryInstanceUntilOneRefuses) {
  const std::vector<std::uint8_t> mode{0x22, 0x0E, 0x77};
  const WriteCase cases[] = {
      {"one instance",
       true,
       0,
       {Instance{}},
       mode,
       FirmwareResult::Success(),
       {"query WMIACPI_IO", kPut0, "write back 0"}},
      {"two instances in order",
       true,
       0,
       {Instance{}, Instance{}},
       mode,
       FirmwareResult::Success(),
       {"query WMIACPI_IO", kPut0, "write back 0", kPut1, "write back 1"}},
      {"a refusal is written back and ends the walk",
       true,
       0,
       {Instance{{}, kRefused}, Instance{}},
       mode,
       FirmwareResult::Failure(kRefused),
       {"query WMIACPI_IO", kPut0, "write back 0"}},
      {"the second refuses",
       true,
       0,
       {Instance{}, Instance{{}, kRefused}},
       mode,
       FirmwareResult::Failure(kRefused),
       {"query WMIACPI_IO", kPut0, "write back 0", kPut1, "write back 1"}},
      {"a positive answer is no refusal",
       true,
       0,
       {Instance{{}, 1}, Instance{}},
       mode,
       FirmwareResult::Success(),
       {"query WMIACPI_IO", kPut0, "write back 0", kPut1, "write back 1"}},
      {"a refused write-back is the write's refusal and ends the walk",
       true,
       0,
       {Instance{{}, 0, kWriteBackRefused}, Instance{}},
       mode,
       FirmwareResult::Failure(kWriteBackRefused),
       {"query WMIACPI_IO", kPut0, "write back 0"}},
      {"the second write-back is refused",
       true,
       0,
       {Instance{}, Instance{{}, 0, kWriteBackRefused}},
       mode,
       FirmwareResult::Failure(kWriteBackRefused),
       {"query WMIACPI_IO", kPut0, "write back 0", kPut1, "write back 1"}},
      {"a refused setting's code comes before its refused write-back's",
       true,
       0,
       {Instance{{}, kRefused, kWriteBackRefused}, Instance{}},
       mode,
       FirmwareResult::Failure(kRefused),
       {"query WMIACPI_IO", kPut0, "write back 0"}},
      {"a positive write-back answer is no refusal",
       true,
       0,
       {Instance{{}, 0, 1}, Instance{}},
       mode,
       FirmwareResult::Success(),
       {"query WMIACPI_IO", kPut0, "write back 0", kPut1, "write back 1"}},
      {"no value, nothing written back",
       true,
       0,
       {Instance{{}, std::nullopt}, Instance{}},
       mode,
       FirmwareResult::Failure(kFirmwareOutOfMemory),
       {"query WMIACPI_IO", kPut0}},
      {"no instance", true, 0, {}, mode, FirmwareResult::Success(), {"query WMIACPI_IO"}},
      {"failed query",
       true,
       kQueryFailed,
       {Instance{}},
       mode,
       FirmwareResult::Failure(kQueryFailed),
       {"query WMIACPI_IO"}},
      {"not connected", false, 0, {Instance{}}, mode, FirmwareResult::Failure(kFirmwareNotConnected), {}},
      {"61 data bytes",
       true,
       0,
       {Instance{}},
       std::vector<std::uint8_t>(61, 0xAA),
       FirmwareResult::Failure(kFirmwareInvalidArgument),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableWmi wmi;
    wmi.connected = c.connected;
    wmi.queryResult = c.queryResult;
    wmi.instances = c.instances;
    EXPECT_EQ(WriteCommandBlock(wmi, 5, c.data), c.expected);
    EXPECT_EQ(wmi.calls, c.calls);
  }
}

struct SmbiosCase {
  const char* name;
  bool connected;
  std::int32_t queryResult;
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
  const std::string get0 = "get 0 SMBiosData";
  const std::string get1 = "get 1 SMBiosData";
  const SmbiosCase cases[] = {
      {"one instance", true, 0, {Instance{Bytes{1, 2, 3}}}, ok, {1, 2, 3}, {kQuerySmbios, get0}},
      // Each copy starts at the area's start; a shorter last one leaves the tail of the one before.
      {"last wins", true, 0, {Instance{Bytes{1, 2, 3}}, Instance{Bytes{9}}}, ok, {9, 2, 3}, {kQuerySmbios, get0, get1}},
      {"not a byte array copies nothing", true, 0, {Instance{Bytes{}}}, ok, {}, {kQuerySmbios, get0}},
      {"cut at the area's end", true, 0, {Instance{Bytes{1, 2, 3, 4, 5, 6}}}, ok, {1, 2, 3, 4}, {kQuerySmbios, get0}},
      {"a failed read ends it",
       true,
       0,
       {Instance{Bytes{1, 2}}, Instance{std::nullopt}, Instance{Bytes{7}}},
       failed,
       {1, 2},
       {kQuerySmbios, get0, get1}},
      {"no instance", true, 0, {}, ok, {}, {kQuerySmbios}},
      {"failed query", true, kQueryFailed, {Instance{Bytes{1}}}, failed, {}, {kQuerySmbios}},
      {"not connected", false, 0, {Instance{Bytes{1}}}, failed, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableWmi wmi;
    wmi.connected = c.connected;
    wmi.queryResult = c.queryResult;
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
