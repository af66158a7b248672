// What the simulated firmware is told by a test or by the run script, and the log it keeps.
// Settings come from environment variables and are read again at every call: the Linux environment
// reaches Wine processes, a child inherits its parent's, and a test process can change them between
// two calls of the code under test. A setting missing from the environment is looked up as a string
// value of the same name under HKEY_CURRENT_USER\Software\TesselSim\Firmware, which another process of
// the session (the scenario player) can change while the program under test runs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessel::sim {

// Path of the log file; default kDefaultLogPath.
inline constexpr wchar_t kLogVariable[] = L"TESSEL_SIM_FIRMWARE_LOG";
// Number of WMIACPI_IO instances a query yields; default 1.
inline constexpr wchar_t kInstancesVariable[] = L"TESSEL_SIM_FIRMWARE_INSTANCES";
// "K:HRESULT" (e.g. "0:0x80041008"): Put of IOBytes on instance K fails with that result;
// "K:HRESULT:C": only for blocks of command C.
inline constexpr wchar_t kRefuseVariable[] = L"TESSEL_SIM_FIRMWARE_REFUSE";
// The same for the write-back: PutInstance of instance K fails with that result, and the firmware does
// not get the block that Put set.
inline constexpr wchar_t kRefuseWriteBackVariable[] = L"TESSEL_SIM_FIRMWARE_REFUSE_PUTINSTANCE";
// Any value: a ROOT\WMI connection made while the value was another one (or none) drops, as when the
// WMI service restarts. From its next call on, its queries and write-backs fail with RPC_E_DISCONNECTED;
// a new connection works. A new value drops the connections made before it once more.
inline constexpr wchar_t kDropVariable[] = L"TESSEL_SIM_FIRMWARE_DROP";
// "CLASS:HRESULT" (e.g. "WMIACPI_IO:0x80041003"): the query of that class (WMIACPI_IO or
// MSSmBios_RawSMBiosTables, any case) succeeds, and its enumerator's Next answers the result with no
// object, as a real provider refuses a user that the data block's security does not admit when the query
// was made with WBEM_FLAG_RETURN_IMMEDIATELY.
inline constexpr wchar_t kRefuseEnumerationVariable[] = L"TESSEL_SIM_FIRMWARE_REFUSE_ENUMERATION";
// HRESULT: every query that the stand-in serves fails with it.
inline constexpr wchar_t kFailQueryVariable[] = L"TESSEL_SIM_FIRMWARE_FAIL_QUERY";
// HRESULT: ConnectServer to ROOT\WMI fails with it.
inline constexpr wchar_t kFailConnectVariable[] = L"TESSEL_SIM_FIRMWARE_FAIL_CONNECT";
// HRESULT: securing the proxy of the ROOT\WMI services fails with it.
inline constexpr wchar_t kFailBlanketVariable[] = L"TESSEL_SIM_FIRMWARE_FAIL_BLANKET";
// Path of the file whose bytes are SMBiosData; default kDefaultSmbiosPath.
inline constexpr wchar_t kSmbiosVariable[] = L"TESSEL_SIM_SMBIOS_FILE";
// Any value: the locator and the ROOT\WMI services object log when their last reference goes.
inline constexpr wchar_t kLogReleasesVariable[] = L"TESSEL_SIM_FIRMWARE_LOG_RELEASES";
// Where a setting missing from the environment is looked up.
inline constexpr wchar_t kSettingsKey[] = L"Software\\TesselSim\\Firmware";

// Where install-into-prefix.sh puts the stand-in, its sample table and the test tables.
inline constexpr wchar_t kDefaultLogPath[] = L"C:\\tessel-sim\\firmware.log";
inline constexpr wchar_t kDefaultSmbiosPath[] = L"C:\\tessel-sim\\smbios-sample.bin";

struct PutRefusal {
  int instance;
  HRESULT result;
  std::optional<std::uint8_t> command;  // none: every block
};

std::wstring LogPath();
int AcpiInstanceCount();
std::optional<PutRefusal> RefusedPut();
std::optional<PutRefusal> RefusedWriteBack();
// The drop setting's value; empty when none is set.
std::wstring DropMark();
std::optional<HRESULT> FailingQuery();
// The refusal that the enumeration of `className` answers with, if one is set for it.
std::optional<HRESULT> RefusedEnumeration(std::wstring_view className);
std::optional<HRESULT> FailingConnect();
std::optional<HRESULT> FailingBlanket();
bool LogReleases();
std::wstring SmbiosPath();

// Appends one line "<milliseconds of the performance counter, 3 decimals> <text>" (sim/common/log_line.h).
//   connect ROOT\WMI                         ConnectServer to the namespace (also: "connect ... failed HR")
//   query WMIACPI_IO                         a served query (also: "query CLASS failed HR")
//   put K 01 10 05 03 22 0E 77 00 ...        instance K, written back, handed the firmware the 64-byte block
//                                            its Put had set (hex, upper case)
//   refuse K HR 01 10 ...                    instance K refused the block as told, at its Put or its write-back
//   reject K WHY                             the value was not what the firmware takes (wrong type, size...)
//   putinstance K flags=F                    the instance was written back (also: "... refused HR", as told)
//   query CLASS failed 80010108 dropped      a call on a dropped connection (also: "putinstance failed ...")
//   enumerate CLASS refused HR               Next of that class's enumerator refused, as told
//   smbios N bytes                           SMBiosData read (also: "smbios PATH unreadable")
//   release services | release locator       the last reference went (only with kLogReleasesVariable)
void Log(const std::string& text);

std::string HexBytes(std::span<const std::uint8_t> bytes);
std::string HexResult(HRESULT result);
std::string Narrow(std::wstring_view text);

}  // namespace tessel::sim
