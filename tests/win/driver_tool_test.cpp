// huxelsim.exe turns its command line into the right steering of the simulated driver, and refuses
// bad arguments without touching it.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/common/win_process.h"
#include "sim/driver/device_request.h"
#include "sim/driver/sim_driver_client.h"
#include "tests/support/win/driver_fixture.h"

namespace tessel::sim {
namespace {

using namespace std::chrono_literals;

using Bytes = std::vector<std::uint8_t>;

// Waits up to 30 seconds and returns the tool's exit code. A tool that did not start gives ~0u,
// which matches neither the 0 of success nor the 2 of refused arguments that the tests expect.
DWORD RunTool(const std::wstring& arguments) {
  const auto process = testing::Start(testing::BinFolder() + L"huxelsim.exe", arguments);
  return process.handle ? process.Wait(30s) : ~0u;
}

// Widens char by char without a code page, which is right for ASCII text such as the case tables
// here.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

class HuxelSimToolTest : public testing::DriverTest {
 protected:
  void SetUp() override {
    testing::DriverTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // device would be opened on a fixture that is not set up.
    if (HasFatalFailure()) return;
    m_device = OpenProductDevice(DeviceKind::Plain);
    ASSERT_TRUE(m_device);
  }

  // The next status word, or the error of the request.
  RequestResult NextStatus() { return Call(m_device.get(), HXS_IOCTL_GET_STATUS, {}, HXS_STATUS_SIZE, 2s); }

  // Drops the error of the request, so a caller has to check the size before it reads into the
  // batch.
  Bytes NextBatch() { return Call(m_device.get(), HXS_IOCTL_READ_BATCH, {}, HXS_BATCH_SIZE).output; }

  winui::unique_file m_device;
};

// Each case reads back its status word and its batch before the next one runs. A record left
// behind would spoil the next case's count of 1.
TEST_F(HuxelSimToolTest, ReportCommandsQueueOneRecordEach) {
  struct Case {
    const char* arguments;
    std::uint8_t kind;
    Bytes report;
  };
  // Function keys count up from 0x3A, so f3 gives 0x3A + 2 = 0x3C and f12 gives 0x3A + 11 = 0x45.
  // Up to six keys go in from the third byte on, while eight numbers fill the whole report, the
  // first two bytes included. A consumer value follows the leading 0x01 with its low byte first:
  // 0x223 becomes 23 02.
  const Case cases[] = {
      {"keyboard f3", 6, {0, 0, 0x3C, 0, 0, 0, 0, 0}},
      {"keyboard F1 f12 4", 6, {0, 0, 0x3A, 0x45, 0x04, 0, 0, 0}},
      {"keyboard 02 00 04 05 06 07 08 09", 6, {0x02, 0, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}},
      {"keyboard-release", 6, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"consumer e9", 1, {0x01, 0xE9, 0x00}},
      {"consumer 0x223", 1, {0x01, 0x23, 0x02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ASSERT_EQ(RunTool(Wide(c.arguments)), 0u);
    EXPECT_EQ(NextStatus().output, (Bytes{0x00, 0x04}));
    const Bytes batch = NextBatch();
    ASSERT_EQ(batch.size(), HXS_BATCH_SIZE);
    EXPECT_EQ(Bytes(batch.begin(), batch.begin() + 4), (Bytes{1, 0, 0, 0})) << "count";
    // The records start after the 4-byte count. Within a record, byte 6 is the kind, byte 7 the
    // report's length, and the report begins at byte 8.
    const std::uint8_t* record = batch.data() + 4;
    EXPECT_EQ(record[6], c.kind);
    ASSERT_EQ(record[7], c.report.size());
    EXPECT_EQ(Bytes(record + 8, record + 8 + c.report.size()), c.report);
  }
}

TEST_F(HuxelSimToolTest, StatusCommandsQueueTheirWord) {
  // The word arrives low byte first, and the argument is hexadecimal: 1234 reads back as 34 12.
  const std::pair<const char*, Bytes> cases[] = {
      {"plug in", {0x2D, 0x04}},
      {"plug out", {0x2C, 0x04}},
      {"status 1234", {0x34, 0x12}},
  };
  for (const auto& [arguments, word] : cases) {
    SCOPED_TRACE(arguments);
    ASSERT_EQ(RunTool(Wide(arguments)), 0u);
    EXPECT_EQ(NextStatus().output, word);
  }
}

// The steps share one driver and one handle, so their order matters: each mode is switched off
// again before the next one is tested.
TEST_F(HuxelSimToolTest, SteeringCommandsChangeTheDriver) {
  ASSERT_EQ(RunTool(L"present both"), 0u);
  EXPECT_TRUE(driver().GetCounters()->elanPresent);
  EXPECT_TRUE(driver().GetCounters()->plainPresent);
  ASSERT_EQ(RunTool(L"present elan"), 0u);
  EXPECT_FALSE(driver().GetCounters()->plainPresent);
  ASSERT_EQ(RunTool(L"present plain"), 0u);

  ASSERT_EQ(RunTool(L"battery 0x41"), 0u);
  const std::array<std::uint8_t, HXS_FEATURE_SIZE> feature{0xA1, 0x01, 0x05, 0x03, 0x00, 0x00, 0x0A, 0x00};
  // The battery value is byte 9 of the reply. With at(), a shorter reply throws and fails the test
  // instead of being read past its end.
  EXPECT_EQ(Call(m_device.get(), HXS_IOCTL_GET_FEATURE, feature, feature.size()).output.at(9), 0x41);

  // Arms a single failure, which the status request below uses up.
  ASSERT_EQ(RunTool(L"fail 1"), 0u);
  EXPECT_EQ(NextStatus().error, static_cast<DWORD>(ERROR_GEN_FAILURE));

  ASSERT_EQ(RunTool(L"vanish plain"), 0u);
  EXPECT_FALSE(OpenProductDevice(DeviceKind::Plain));
  ASSERT_EQ(RunTool(L"return plain"), 0u);
  // The handle opened before the vanish only gets failures: the requests below go on a new one.
  m_device = OpenProductDevice(DeviceKind::Plain);
  ASSERT_TRUE(m_device);

  ASSERT_EQ(RunTool(L"short-reads on"), 0u);
  EXPECT_TRUE(driver().GetCounters()->shortReads);
  EXPECT_EQ(Call(m_device.get(), HXS_IOCTL_READ_BATCH, {}, HXS_BATCH_SIZE).output.size(), 0u) << "nothing waits";
  ASSERT_EQ(RunTool(L"short-reads off"), 0u);
  EXPECT_FALSE(driver().GetCounters()->shortReads);
  ASSERT_EQ(RunTool(L"hold-cancel on"), 0u);
  ASSERT_EQ(RunTool(L"hold-cancel off"), 0u);

  ASSERT_EQ(RunTool(L"failing-reads on"), 0u);
  EXPECT_TRUE(driver().GetCounters()->failingReads);
  // This is the same word that a real record announces, so a reader goes on to the batch read, and
  // that is where the error comes.
  EXPECT_EQ(NextStatus().output, (Bytes{0x00, 0x04})) << "ready at once, with nothing queued";
  EXPECT_EQ(Call(m_device.get(), HXS_IOCTL_READ_BATCH, {}, HXS_BATCH_SIZE).error,
            static_cast<DWORD>(ERROR_GEN_FAILURE));
  ASSERT_EQ(RunTool(L"failing-reads off"), 0u);
  EXPECT_FALSE(driver().GetCounters()->failingReads);

  ASSERT_EQ(RunTool(L"unknown-words on"), 0u);
  EXPECT_TRUE(driver().GetCounters()->unknownWords);
  EXPECT_EQ(NextStatus().output, (Bytes{0x01, 0x04})) << "an unknown word at once, with nothing queued";
  ASSERT_EQ(RunTool(L"unknown-words off"), 0u);
  EXPECT_FALSE(driver().GetCounters()->unknownWords);

  // Queued directly, so that the clear has something to remove and the zero below proves
  // something.
  ASSERT_TRUE(driver().QueueStatus(1));
  ASSERT_EQ(RunTool(L"clear"), 0u);
  EXPECT_EQ(driver().GetCounters()->queuedStatus, 0u);
  EXPECT_TRUE(driver().ReadLog().empty());
}

TEST_F(HuxelSimToolTest, LogAndCountersPrintWhatTheDriverSaw) {
  const std::wstring out = testing::BinFolder() + L"huxelsim-log.txt";
  // Puts a known request in the log. It has no input, hence the "in 0" looked for below.
  ASSERT_EQ(Call(m_device.get(), HXS_IOCTL_MODE_STANDARD, {}, HXS_MODE_SIZE).error, static_cast<DWORD>(ERROR_SUCCESS));
  const auto printed = [&](const wchar_t* command) {
    ::DeleteFileW(out.c_str());
    // With more than two quotes after /c, cmd.exe strips the first and the last one. The outer
    // pair is there for that, and the quotes around both paths survive.
    const std::wstring line =
        L"/c \"\"" + testing::BinFolder() + L"huxelsim.exe\" " + command + L" > \"" + out + L"\"\"";
    EXPECT_EQ(testing::Start(L"C:\\windows\\system32\\cmd.exe", line).Wait(30s), 0u) << command;
    return testing::ReadTextFile(out);
  };
  const std::string log = printed(L"log");
  EXPECT_NE(log.find("plain handle"), std::string::npos) << log;
  EXPECT_NE(log.find("MODE_STANDARD   in 0    out 2    -> ok, 2 bytes"), std::string::npos) << log;
  const std::string counters = printed(L"counters");
  // The one open is m_device, still held by the test, so running the tool adds none to the plain
  // device's counts.
  EXPECT_NE(counters.find("plain present yes, open handles 1, opens 1, closes 0"), std::string::npos) << counters;
  ::DeleteFileW(out.c_str());
}

TEST_F(HuxelSimToolTest, BadArgumentsPrintUsageAndChangeNothing) {
  // Several cases lie just past a limit: f0 and f13 around f1 to f12, seven numbers between six
  // keys and a full report of eight, 10000 as hexadecimal one above FFFF, and 256 one above a
  // byte.
  const wchar_t* const cases[] = {
      L"",
      L"bogus",
      L"present sideways",
      L"keyboard",
      L"keyboard f13",
      L"keyboard f0",
      L"keyboard 1 2 3 4 5 6 7",
      L"keyboard zz",
      L"consumer 10000",
      L"plug",
      L"vanish both",
      L"fail -1",
      L"short-reads",
      L"hold-cancel maybe",
      L"failing-reads",
      L"battery 256",
      L"log extra",
      L"roundtrip 0",
  };
  for (const wchar_t* arguments : cases) {
    SCOPED_TRACE(::testing::Message() << "\"" << std::string(arguments, arguments + std::wcslen(arguments)) << "\"");
    EXPECT_EQ(RunTool(arguments), 2u);
  }
  // Read once after all the cases, since anything a refused command had queued or armed would
  // still show here.
  const auto counters = driver().GetCounters();
  EXPECT_EQ(counters->queuedStatus, 0u);
  EXPECT_EQ(counters->queuedBatches, 0u);
  EXPECT_EQ(counters->failNext, 0u);
  EXPECT_TRUE(counters->plainPresent);
  EXPECT_FALSE(counters->elanPresent);
}

}  // namespace
}  // namespace tessel::sim
