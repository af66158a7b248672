// The firmware access of the tray program (firmware/win: the WMI connection, the SMBIOS read and the
// command writer) over real COM, against the simulated firmware registered in the prefix. Each case
// runs firmware_wmi_probe.exe with its standard output captured and then reads the firmware's log.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "firmware/win/wmi_connection.h"
#include "sim/common/win_process.h"
#include "sim/firmware/sim_settings.h"

namespace tessel::testing {
namespace {

using Lines = std::vector<std::string>;
using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

constexpr char kConnected[] = "Connected to ROOT\\WMI WMI namespace";
constexpr wchar_t kLocatorKey[] = L"Software\\Classes\\CLSID\\{4590F811-1D3A-11D0-891F-00AA004B2E24}\\InprocServer32";
constexpr wchar_t kStandIn[] = L"C:\\tessel-sim\\tessel_firmware_sim.dll";

// A result as the probe prints it: the 32-bit value as a signed decimal number.
std::string Decimal(unsigned long result) { return std::to_string(static_cast<int>(result)); }
const std::string kNotConnected = std::to_string(wmi::kNotConnected);

// A command block as the firmware log shows it: the given leading bytes, then zeros up to 64 bytes.
std::string Block(std::string leading) {
  const std::size_t given = (leading.size() + 1) / 3;
  for (std::size_t i = given; i < 64; ++i) leading += " 00";
  return leading;
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::wstring LocatorServer() {
  std::array<wchar_t, MAX_PATH> value{};
  DWORD size = sizeof(value);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kLocatorKey, nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS) {
    return L"";
  }
  return value.data();
}

// Wine's `wineboot -u` gives the locator's class back to its own provider; register the stand-in
// again when that happened to this prefix.
bool StandInRegistered() {
  if (::lstrcmpiW(LocatorServer().c_str(), kStandIn) == 0) return true;
  const auto regsvr = Start(L"C:\\windows\\system32\\regsvr32.exe", L"/s " + std::wstring(kStandIn));
  regsvr.Wait(std::chrono::seconds(60));
  return ::lstrcmpiW(LocatorServer().c_str(), kStandIn) == 0;
}

// Sets the simulated firmware's variables for a child (and clears those not given); restores ours.
class ScopedSimEnvironment {
 public:
  explicit ScopedSimEnvironment(const Environment& values) {
    for (const wchar_t* name :
         {sim::kLogVariable, sim::kInstancesVariable, sim::kRefuseVariable, sim::kRefuseWriteBackVariable,
          sim::kDropVariable, sim::kFailQueryVariable, sim::kFailConnectVariable, sim::kFailBlanketVariable,
          sim::kSmbiosVariable, sim::kLogReleasesVariable, sim::kRefuseEnumerationVariable}) {
      std::array<wchar_t, 1024> old{};
      const DWORD length = ::GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
      m_saved.emplace_back(name, length > 0 ? std::wstring(old.data(), length) : std::wstring());
      ::SetEnvironmentVariableW(name, nullptr);
    }
    for (const auto& [name, value] : values) ::SetEnvironmentVariableW(name.c_str(), value.c_str());
  }
  ScopedSimEnvironment(const ScopedSimEnvironment&) = delete;
  ScopedSimEnvironment& operator=(const ScopedSimEnvironment&) = delete;
  ~ScopedSimEnvironment() {
    for (const auto& [name, value] : m_saved) {
      ::SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
    }
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> m_saved;
};

winui::unique_file InheritableFile(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  return winui::unique_file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Names each parameterized case after its table row.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& row) const {
    return row.param.name;
  }
};

struct ProbeRun {
  DWORD exitCode = STILL_ACTIVE;
  Lines out;                             // what the code under test wrote to standard output
  std::map<std::string, Lines> results;  // "name=value" lines of the probe, per name in order
  Lines diagnostics;                     // what the connection handed its diagnostic sink
  Lines events;                          // the ids of the facts it reported for the event log
  Lines firmware;                        // the firmware's log without the time stamps
};

class FirmwareWmi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StandInRegistered()) << "the WBEM locator class is not the simulated firmware's";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (auto& c : name) c = (c == '/' || c == '.') ? '-' : c;
    std::array<wchar_t, MAX_PATH> temp{};
    ::GetTempPathW(MAX_PATH, temp.data());
    m_folder = std::wstring(temp.data()) + L"tessel-" + std::wstring(name.begin(), name.end()) + L"\\";
    ::CreateDirectoryW(m_folder.c_str(), nullptr);
    ::DeleteFileW(LogFile().c_str());
  }

  std::wstring LogFile() const { return m_folder + L"firmware.log"; }

  ProbeRun RunProbe(const std::wstring& steps, Environment environment = {}) const {
    environment.emplace_back(sim::kLogVariable, LogFile());
    const ScopedSimEnvironment scoped(environment);
    const std::wstring outPath = m_folder + L"out.txt";
    const std::wstring errPath = m_folder + L"err.txt";
    ProbeRun run;
    {
      const auto out = InheritableFile(outPath);
      const auto err = InheritableFile(errPath);
      STARTUPINFOW startup{};
      startup.cb = sizeof(startup);
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = nullptr;
      startup.hStdOutput = out.get();
      startup.hStdError = err.get();
      const std::wstring program = BinFolder() + L"firmware_wmi_probe.exe";
      std::wstring commandLine = L"\"" + program + L"\" " + steps;
      PROCESS_INFORMATION info{};
      if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &info)) {
        ADD_FAILURE() << "firmware_wmi_probe.exe did not start: " << ::GetLastError();
        return run;
      }
      ::CloseHandle(info.hThread);
      const winui::unique_kernel_handle process(info.hProcess);
      if (::WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.get(), 1);
        ADD_FAILURE() << "firmware_wmi_probe.exe did not end";
      }
      ::GetExitCodeProcess(process.get(), &run.exitCode);
    }
    run.out = SplitLines(ReadTextFile(outPath));
    for (const auto& line : SplitLines(ReadTextFile(errPath))) {
      const auto equals = line.find('=');
      const std::string name = line.substr(0, equals);
      const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
      (name == "diagnostic" ? run.diagnostics : name == "event" ? run.events : run.results[name]).push_back(value);
    }
    for (const auto& line : SplitLines(ReadTextFile(LogFile()))) {
      run.firmware.push_back(line.substr(line.find(' ') + 1));
    }
    // Every line on standard output reaches the diagnostic sink too, in the same order, and no other.
    EXPECT_EQ(run.diagnostics, run.out) << "the diagnostic sink and standard output differ";
    return run;
  }

 private:
  std::wstring m_folder;
};

TEST_F(FirmwareWmi, ConnectionSucceedsAndLogsExactlyOneLine) {
  const auto run = RunProbe(L"init connect");
  EXPECT_EQ(run.exitCode, 0U);
  EXPECT_EQ(run.results.at("init"), Lines{"1"});
  EXPECT_EQ(run.results.at("connect"), Lines{"1"});
  EXPECT_EQ(run.out, Lines{kConnected});
  // The locator that connected is the simulated firmware's, not Wine's.
  EXPECT_EQ(run.firmware, Lines{"connect ROOT\\WMI"});
}

struct ConnectionCase {
  const char* name;
  Environment environment;
  const wchar_t* steps;
  std::map<std::string, Lines> results;
  Lines out;
  Lines firmware;
};

void PrintTo(const ConnectionCase& row, std::ostream* out) { *out << row.name; }

class FirmwareWmiConnection : public FirmwareWmi, public ::testing::WithParamInterface<ConnectionCase> {};

// A failed connection logs one line with the code and leaves the program without firmware: later
// calls fail without reaching the firmware.
TEST_P(FirmwareWmiConnection, LogsAndEndsAsTheFailureSays) {
  const auto& expected = GetParam();
  const auto run = RunProbe(expected.steps, expected.environment);
  EXPECT_EQ(run.exitCode, 0U);
  EXPECT_EQ(run.results, expected.results);
  EXPECT_EQ(run.out, expected.out);
  EXPECT_EQ(run.firmware, expected.firmware);
}

// The SMBIOS block refused, and the write that follows on the same connection.
const Environment kSmbiosRefused{{sim::kRefuseEnumerationVariable, L"MSSmBios_RawSMBiosTables:0x80041003"}};
const std::map<std::string, Lines> kSmbiosRefusedResults{
    {"open", {"1"}}, {"smbios", {Decimal(0x80041003)}}, {"sku", {""}}, {"serial", {""}}, {"send", {"1"}}};
const Lines kSmbiosRefusedLog{
    "connect ROOT\\WMI", "query MSSmBios_RawSMBiosTables",   "enumerate MSSmBios_RawSMBiosTables refused 80041003",
    "query WMIACPI_IO",  "put 0 " + Block("01 10 02 01 01"), "putinstance 0 flags=1"};

// COM security set twice is not among them: Wine 8's CoInitializeSecurity succeeds the second time too.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareWmiConnection,
    ::testing::Values(ConnectionCase{"ConnectServerFails",
                                     {{sim::kFailConnectVariable, L"0x8004100E"}},
                                     L"init connect send 2 01 smbios",
                                     {{"init", {"1"}},
                                      {"connect", {"-1"}},
                                      {"send", {kNotConnected}},
                                      {"smbios", {"-1"}},
                                      {"sku", {""}},
                                      {"serial", {""}}},
                                     {"Could not connect. Error code = 0x8004100e"},
                                     {"connect ROOT\\WMI failed 8004100e"}},
                      ConnectionCase{"ProxyBlanketFails",
                                     {{sim::kFailBlanketVariable, L"0x80070005"}},
                                     L"init connect send 2 01",
                                     {{"init", {"1"}}, {"connect", {"-1"}}, {"send", {kNotConnected}}},
                                     {kConnected, "Could not set proxy blanket. Error code = 0x80070005"},
                                     {"connect ROOT\\WMI", "blanket failed 80070005"}},
                      ConnectionCase{"ThreadInSingleThreadedApartment",
                                     {},
                                     L"sta init connect send 2 01",
                                     {{"sta", {"0"}}, {"init", {"-1"}}, {"connect", {"-1"}}, {"send", {kNotConnected}}},
                                     {"Failed to initialize COM library. Error code = 0x80010106"},
                                     {}},
                      // The firmware's one Connect takes both steps, and a failing first step ends it.
                      ConnectionCase{"OpenTakesBothSteps",
                                     {},
                                     L"open send 2 01",
                                     {{"open", {"1"}}, {"send", {"1"}}},
                                     {kConnected},
                                     {"connect ROOT\\WMI", "query WMIACPI_IO", "put 0 " + Block("01 10 02 01 01"),
                                      "putinstance 0 flags=1"}},
                      ConnectionCase{"OpenFailsAtTheFirstStep",
                                     {},
                                     L"sta open send 2 01",
                                     {{"sta", {"0"}}, {"open", {"-1"}}, {"send", {kNotConnected}}},
                                     {"Failed to initialize COM library. Error code = 0x80010106"},
                                     {}},
                      ConnectionCase{"OpenFailsAtTheSecondStep",
                                     {{sim::kFailConnectVariable, L"0x8004100E"}},
                                     L"open smbios",
                                     {{"open", {"-1"}}, {"smbios", {"-1"}}, {"sku", {""}}, {"serial", {""}}},
                                     {"Could not connect. Error code = 0x8004100e"},
                                     {"connect ROOT\\WMI failed 8004100e"}},
                      // The SMBIOS block refused: the read fails with the refusal's code, the
                      // connection stays for the writes.
                      ConnectionCase{"SmbiosEnumerationRefused",
                                     kSmbiosRefused,
                                     L"open smbios send 2 01",
                                     kSmbiosRefusedResults,
                                     {kConnected},
                                     kSmbiosRefusedLog},
                      ConnectionCase{"ThreadAlreadyInMultithreadedApartment",
                                     {},
                                     L"mta init connect send 2 01",
                                     {{"mta", {"0"}}, {"init", {"1"}}, {"connect", {"1"}}, {"send", {"1"}}},
                                     {kConnected},
                                     {"connect ROOT\\WMI", "query WMIACPI_IO", "put 0 " + Block("01 10 02 01 01"),
                                      "putinstance 0 flags=1"}}),
    CaseName());

struct WriteCase {
  const char* name;
  Environment environment;
  const wchar_t* sends;
  Lines results;
  Lines firmware;  // after "connect ROOT\WMI"
};

void PrintTo(const WriteCase& row, std::ostream* out) { *out << row.name; }

class FirmwareWmiWrite : public FirmwareWmi, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FirmwareWmiWrite, EveryInstanceGetsTheBlockUntilOneRefuses) {
  const auto& expected = GetParam();
  const auto run = RunProbe(std::wstring(L"init connect ") + expected.sends, expected.environment);
  EXPECT_EQ(run.exitCode, 0U);
  ASSERT_EQ(run.results.at("connect"), Lines{"1"});
  EXPECT_EQ(run.results.at("send"), expected.results);
  Lines firmware{"connect ROOT\\WMI"};
  firmware.insert(firmware.end(), expected.firmware.begin(), expected.firmware.end());
  EXPECT_EQ(run.firmware, firmware);
  EXPECT_EQ(run.out, Lines{kConnected});
}

const std::string kSpecialBlock = Block("01 10 05 03 22 0E 77");
const std::string kSelectBlock = Block("01 10 02 01 01");
const std::string kSixtyBytesBlock =
    "01 10 05 3C 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 "
    "21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 36 37 38 39 3A 3B 3C";

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareWmiWrite,
    ::testing::Values(
        WriteCase{"OneInstance",
                  {},
                  L"send 5 22,0E,77",
                  {"1"},
                  {"query WMIACPI_IO", "put 0 " + kSpecialBlock, "putinstance 0 flags=1"}},
        WriteCase{"TwoInstancesBothReceiveTheBlockInOrder",
                  {{sim::kInstancesVariable, L"2"}},
                  L"send 5 22,0E,77",
                  {"1"},
                  {"query WMIACPI_IO", "put 0 " + kSpecialBlock, "putinstance 0 flags=1", "put 1 " + kSpecialBlock,
                   "putinstance 1 flags=1"}},
        // The refusal's code comes back, the second instance is not written, the connection stays.
        WriteCase{"FirstRefusesSoSecondIsNotWritten",
                  {{sim::kInstancesVariable, L"2"}, {sim::kRefuseVariable, L"0:0x8004101D"}},
                  L"send 5 22,0E,77 send 2 01",
                  {Decimal(0x8004101D), Decimal(0x8004101D)},
                  {"query WMIACPI_IO", "refuse 0 8004101d " + kSpecialBlock, "putinstance 0 flags=1",
                   "query WMIACPI_IO", "refuse 0 8004101d " + kSelectBlock, "putinstance 0 flags=1"}},
        WriteCase{"SecondRefuses",
                  {{sim::kInstancesVariable, L"2"}, {sim::kRefuseVariable, L"1:0x80041008"}},
                  L"send 5 22,0E,77",
                  {Decimal(0x80041008)},
                  {"query WMIACPI_IO", "put 0 " + kSpecialBlock, "putinstance 0 flags=1",
                   "refuse 1 80041008 " + kSpecialBlock, "putinstance 1 flags=1"}},
        // The firmware gets a block only by the write-back: its refusal is the write's result, and the
        // connection stays.
        WriteCase{"WriteBackRefusedIsTheResult",
                  {{sim::kRefuseWriteBackVariable, L"0:0x80041003"}},
                  L"send 5 22,0E,77 send 2 01",
                  {Decimal(0x80041003), Decimal(0x80041003)},
                  {"query WMIACPI_IO", "refuse 0 80041003 " + kSpecialBlock, "putinstance 0 flags=1 refused 80041003",
                   "query WMIACPI_IO", "refuse 0 80041003 " + kSelectBlock, "putinstance 0 flags=1 refused 80041003"}},
        WriteCase{"FirstWriteBackRefusedSoSecondIsNotWritten",
                  {{sim::kInstancesVariable, L"2"}, {sim::kRefuseWriteBackVariable, L"0:0x80041003"}},
                  L"send 5 22,0E,77",
                  {Decimal(0x80041003)},
                  {"query WMIACPI_IO", "refuse 0 80041003 " + kSpecialBlock, "putinstance 0 flags=1 refused 80041003"}},
        WriteCase{"SecondWriteBackRefused",
                  {{sim::kInstancesVariable, L"2"}, {sim::kRefuseWriteBackVariable, L"1:0x80041003"}},
                  L"send 5 22,0E,77",
                  {Decimal(0x80041003)},
                  {"query WMIACPI_IO", "put 0 " + kSpecialBlock, "putinstance 0 flags=1",
                   "refuse 1 80041003 " + kSpecialBlock, "putinstance 1 flags=1 refused 80041003"}},
        WriteCase{"WriteBackRefusedForOneCommandOnly",
                  {{sim::kRefuseWriteBackVariable, L"0:0x80041003:2"}},
                  L"send 5 22,0E,77 send 2 01",
                  {"1", Decimal(0x80041003)},
                  {"query WMIACPI_IO", "put 0 " + kSpecialBlock, "putinstance 0 flags=1", "query WMIACPI_IO",
                   "refuse 0 80041003 " + kSelectBlock, "putinstance 0 flags=1 refused 80041003"}},
        // Nothing took the block: a failure, not the success it once was.
        WriteCase{"NoInstanceWritesNothingAndFails",
                  {{sim::kInstancesVariable, L"0"}},
                  L"send 5 22,0E,77",
                  {Decimal(0x80041002)},
                  {"query WMIACPI_IO"}},
        // The query returns at once; the provider's refusal comes from Next and is the write's result.
        // The connection stays: the next write asks the same one.
        WriteCase{"EnumerationRefusedIsTheResult",
                  {{sim::kRefuseEnumerationVariable, L"WMIACPI_IO:0x80041003"}},
                  L"send 5 22,0E,77 send 2 01",
                  {Decimal(0x80041003), Decimal(0x80041003)},
                  {"query WMIACPI_IO", "enumerate WMIACPI_IO refused 80041003", "query WMIACPI_IO",
                   "enumerate WMIACPI_IO refused 80041003"}},
        WriteCase{"SixtyDataBytesFillTheBlock",
                  {},
                  L"send 5 01,02,03,04,05,06,07,08,09,0A,0B,0C,0D,0E,0F,10,11,12,13,14,15,16,17,18,19,1A,1B,1C,1D,"
                  L"1E,1F,20,21,22,23,24,25,26,27,28,29,2A,2B,2C,2D,2E,2F,30,31,32,33,34,35,36,37,38,39,3A,3B,3C",
                  {"1"},
                  {"query WMIACPI_IO", "put 0 " + kSixtyBytesBlock, "putinstance 0 flags=1"}},
        WriteCase{"NoDataBytes",
                  {},
                  L"send 4 -",
                  {"1"},
                  {"query WMIACPI_IO", "put 0 " + Block("01 10 04 00"), "putinstance 0 flags=1"}}),
    CaseName());

struct ReconnectCase {
  const char* name;
  const wchar_t* steps;
  std::map<std::string, Lines> results;
  Lines out;
  Lines firmware;
  Lines events = {};  // event ids reported: a reconnect that fails is reported once per outage
};

void PrintTo(const ReconnectCase& row, std::ostream* out) { *out << row.name; }

class FirmwareWmiReconnect : public FirmwareWmi, public ::testing::WithParamInterface<ReconnectCase> {};

// A lost connection (a failed query tears it down) is made again with the start's calls and lines, at
// most once per call: by the call that lost it, else by the next one. A reconnect that fails fails the
// call; the call after it tries once more.
TEST_P(FirmwareWmiReconnect, ALostConnectionIsMadeAgainOncePerCall) {
  const auto& expected = GetParam();
  const auto run = RunProbe(expected.steps);
  EXPECT_EQ(run.exitCode, 0U);
  EXPECT_EQ(run.results, expected.results);
  EXPECT_EQ(run.out, expected.out);
  EXPECT_EQ(run.firmware, expected.firmware);
  EXPECT_EQ(run.events, expected.events);
}

const std::string kSelectPut = "put 0 " + Block("01 10 02 01 01");

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareWmiReconnect,
    ::testing::Values(
        // The service restarted: the query on the old connection fails, the new one takes the block.
        ReconnectCase{"DroppedConnection",
                      L"init connect send 2 01 env TESSEL_SIM_FIRMWARE_DROP=1 send 2 01 send 2 01",
                      {{"init", {"1"}}, {"connect", {"1"}}, {"send", {"1", "1", "1"}}},
                      {kConnected, kConnected},
                      {"connect ROOT\\WMI", "query WMIACPI_IO", kSelectPut, "putinstance 0 flags=1",
                       "query WMIACPI_IO failed 80010108 dropped", "connect ROOT\\WMI", "query WMIACPI_IO", kSelectPut,
                       "putinstance 0 flags=1", "query WMIACPI_IO", kSelectPut, "putinstance 0 flags=1"}},
        // The query fails on the new connection too: its code, and no second reconnect in that call.
        ReconnectCase{"QueryKeepsFailingInTheWriter",
                      L"init connect env TESSEL_SIM_FIRMWARE_FAIL_QUERY=0x80041017 send 2 01 "
                      L"env TESSEL_SIM_FIRMWARE_FAIL_QUERY= send 2 01 smbios",
                      {{"init", {"1"}},
                       {"connect", {"1"}},
                       {"send", {Decimal(0x80041017), "1"}},
                       {"smbios", {"1"}},
                       {"sku", {"TV-1400-X"}},
                       {"serial", {"SN0123456789"}}},
                      {kConnected, kConnected, kConnected},
                      {"connect ROOT\\WMI", "query WMIACPI_IO failed 80041017", "connect ROOT\\WMI",
                       "query WMIACPI_IO failed 80041017", "connect ROOT\\WMI", "query WMIACPI_IO", kSelectPut,
                       "putinstance 0 flags=1", "query MSSmBios_RawSMBiosTables", "smbios 179 bytes"}},
        ReconnectCase{"QueryKeepsFailingInTheSmbiosReader",
                      L"init connect env TESSEL_SIM_FIRMWARE_FAIL_QUERY=0x80041017 smbios "
                      L"env TESSEL_SIM_FIRMWARE_FAIL_QUERY= send 2 01 smbios",
                      {{"init", {"1"}},
                       {"connect", {"1"}},
                       {"smbios", {"-1", "1"}},
                       {"sku", {"", "TV-1400-X"}},
                       {"serial", {"", "SN0123456789"}},
                       {"send", {"1"}}},
                      {kConnected, kConnected, kConnected},
                      {"connect ROOT\\WMI", "query MSSmBios_RawSMBiosTables failed 80041017", "connect ROOT\\WMI",
                       "query MSSmBios_RawSMBiosTables failed 80041017", "connect ROOT\\WMI", "query WMIACPI_IO",
                       kSelectPut, "putinstance 0 flags=1", "query MSSmBios_RawSMBiosTables", "smbios 179 bytes"}},
        // The service stays away: a call tries one reconnect, logged as at start, and fails; the calls
        // of the next five seconds fail at once with its code, without a reconnect; the first call after
        // them tries again. Once the service answers again, the first call after the pause gets through.
        ReconnectCase{"ReconnectFailsUntilTheServiceAnswers",
                      L"init connect env TESSEL_SIM_FIRMWARE_FAIL_QUERY=0x80041017 "
                      L"env TESSEL_SIM_FIRMWARE_FAIL_CONNECT=0x800706BA send 2 01 send 2 01 later 5000 send 2 01 "
                      L"env TESSEL_SIM_FIRMWARE_FAIL_CONNECT= env TESSEL_SIM_FIRMWARE_FAIL_QUERY= send 2 01 "
                      L"later 5000 send 2 01",
                      {{"init", {"1"}},
                       {"connect", {"1"}},
                       {"send", {Decimal(0x80041017), Decimal(0x80041017), kNotConnected, kNotConnected, "1"}}},
                      {kConnected, "Could not connect. Error code = 0x800706ba",
                       "Could not connect. Error code = 0x800706ba", kConnected},
                      {"connect ROOT\\WMI", "query WMIACPI_IO failed 80041017", "connect ROOT\\WMI failed 800706ba",
                       "connect ROOT\\WMI failed 800706ba", "connect ROOT\\WMI", "query WMIACPI_IO", kSelectPut,
                       "putinstance 0 flags=1"},
                      // Two failed reconnects, one outage: one event 100; the second only writes its line.
                      {"100"}}),
    CaseName());

struct ReferenceCase {
  const char* name;
  Environment environment;
  const wchar_t* steps;  // the last is "mta": 0 when the thread had left COM, 1 when it was still in
  Lines mta;
  Lines firmware;  // with the last releases of the locator and the services object
};

void PrintTo(const ReferenceCase& row, std::ostream* out) { *out << row.name; }

class FirmwareWmiReferences : public FirmwareWmi, public ::testing::WithParamInterface<ReferenceCase> {};

// A teardown releases the services object, then the locator, then leaves COM. A connection that
// is still alive when the firmware object goes keeps both references and COM until the process ends.
TEST_P(FirmwareWmiReferences, OnlyATeardownGivesThemBack) {
  const auto& expected = GetParam();
  Environment environment = expected.environment;
  environment.emplace_back(sim::kLogReleasesVariable, L"1");
  const auto run = RunProbe(expected.steps, environment);
  EXPECT_EQ(run.exitCode, 0U);
  EXPECT_EQ(run.results.at("mta"), expected.mta);
  EXPECT_EQ(run.firmware, expected.firmware);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareWmiReferences,
    ::testing::Values(
        ReferenceCase{
            "ConnectedUntilTheEnd",
            {},
            L"init connect send 2 01 mta",
            {"1"},
            {"connect ROOT\\WMI", "query WMIACPI_IO", "put 0 " + Block("01 10 02 01 01"), "putinstance 0 flags=1"}},
        ReferenceCase{"LocatorOnlyUntilTheEnd", {}, L"init mta", {"1"}, {}},
        ReferenceCase{"ConnectServerFails",
                      {{sim::kFailConnectVariable, L"0x8004100E"}},
                      L"init connect mta",
                      {"0"},
                      {"connect ROOT\\WMI failed 8004100e", "release locator"}},
        ReferenceCase{"ProxyBlanketFails",
                      {{sim::kFailBlanketVariable, L"0x80070005"}},
                      L"init connect mta",
                      {"0"},
                      {"connect ROOT\\WMI", "blanket failed 80070005", "release services", "release locator"}},
        // Both the lost connection and the one made again in vain.
        ReferenceCase{"QueryFails",
                      {},
                      L"init connect env TESSEL_SIM_FIRMWARE_FAIL_QUERY=0x80041017 smbios mta",
                      {"0"},
                      {"connect ROOT\\WMI", "query MSSmBios_RawSMBiosTables failed 80041017", "release services",
                       "release locator", "connect ROOT\\WMI", "query MSSmBios_RawSMBiosTables failed 80041017",
                       "release services", "release locator"}}),
    CaseName());

struct SmbiosCase {
  const char* name;
  const wchar_t* file;  // null: the sample that the prefix's firmware serves by default
  const char* sku;
  const char* serial;
  const char* served;
};

void PrintTo(const SmbiosCase& row, std::ostream* out) { *out << row.name; }

class FirmwareWmiSmbios : public FirmwareWmi, public ::testing::WithParamInterface<SmbiosCase> {};

// The whole table reaches the parser: System Information is found wherever it lies in the first
// 64000 bytes, and a longer table is cut there.
TEST_P(FirmwareWmiSmbios, ModelAndSerialComeFromTheTable) {
  const auto& expected = GetParam();
  Environment environment;
  if (expected.file != nullptr) environment.emplace_back(sim::kSmbiosVariable, expected.file);
  const auto run = RunProbe(L"init connect smbios", environment);
  EXPECT_EQ(run.exitCode, 0U);
  ASSERT_EQ(run.results.at("connect"), Lines{"1"});
  EXPECT_EQ(run.results.at("smbios"), Lines{"1"});
  EXPECT_EQ(run.results.at("sku"), Lines{expected.sku});
  EXPECT_EQ(run.results.at("serial"), Lines{expected.serial});
  EXPECT_EQ(run.firmware, (Lines{"connect ROOT\\WMI", "query MSSmBios_RawSMBiosTables", expected.served}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareWmiSmbios,
    ::testing::Values(SmbiosCase{"Sample", nullptr, "TV-1400-X", "SN0123456789", "smbios 179 bytes"},
                      // Its formatted area starts before byte 1948, its strings lie after it.
                      SmbiosCase{"SystemInformationAcrossByte1948", L"C:\\tessel-sim\\smbios-type1-at-1940.bin",
                                 "TV-1940-A", "SN-AT-1940", "smbios 2030 bytes"},
                      SmbiosCase{"SystemInformationPastByte1948", L"C:\\tessel-sim\\smbios-type1-at-2100.bin",
                                 "TV-2100-A", "SN-AT-2100", "smbios 2190 bytes"},
                      SmbiosCase{"SystemInformationNearTheEndOfTheArea", L"C:\\tessel-sim\\smbios-type1-at-63000.bin",
                                 "TV-63000-A", "SN-AT-63000", "smbios 63092 bytes"},
                      SmbiosCase{"TableLongerThanTheArea", L"C:\\tessel-sim\\smbios-70000-bytes.bin", "TV-LONG-T",
                                 "SN-LONG-TABLE", "smbios 70000 bytes"}),
    CaseName());

// A failed Get is reported, but the connection stays: the firmware is still written afterwards.
TEST_F(FirmwareWmi, UnreadableSmbiosDataFailsTheReadButKeepsTheConnection) {
  const auto run =
      RunProbe(L"init connect smbios send 2 01", {{sim::kSmbiosVariable, L"C:\\tessel-sim\\no-such-table.bin"}});
  EXPECT_EQ(run.results.at("smbios"), Lines{"-1"});
  EXPECT_EQ(run.results.at("sku"), Lines{""});
  EXPECT_EQ(run.results.at("serial"), Lines{""});
  EXPECT_EQ(run.results.at("send"), Lines{"1"});
  EXPECT_EQ(run.firmware, (Lines{"connect ROOT\\WMI", "query MSSmBios_RawSMBiosTables",
                                 "smbios C:\\tessel-sim\\no-such-table.bin unreadable", "query WMIACPI_IO",
                                 "put 0 " + kSelectBlock, "putinstance 0 flags=1"}));
}

}  // namespace
}  // namespace tessel::testing
