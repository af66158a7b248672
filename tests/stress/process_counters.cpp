/*
 * Counts what a process holds, so that a reading taken before a load can be compared with one
 * taken after it. CountProcess gathers the counters in turn: handles, threads and windows are
 * picked out of system-wide lists by process ID, while GUI objects and memory are asked for
 * through a process handle. A counter the system leaves unanswered becomes an empty optional,
 * which AddCounts and Compare put into words, so it can't be mistaken for a count of zero.
 */
#include "tests/stress/process_counters.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdint>
#include <vector>

#include "sim/bench/figures.h"

namespace tessel::stress {
namespace {

// The system handle table as NtQuerySystemInformation(SystemHandleInformation) returns it.
struct HandleEntry {
  ULONG ProcessId;
  UCHAR ObjectTypeNumber;
  UCHAR Flags;
  USHORT Handle;
  PVOID Object;
  ACCESS_MASK GrantedAccess;
};
// The query writes Count entries in one block. Handles[1] only marks where they start, so the
// table is read in place from a larger buffer and indexed past its declared length.
struct HandleTable {
  ULONG Count;
  HandleEntry Handles[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kSystemHandleInformation = 16;

std::optional<std::size_t> HandleCount(DWORD processId) {
  static const auto query = reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return std::nullopt;
  std::vector<std::uint8_t> buffer(1 << 20);
  // The table's size isn't known beforehand and can change between calls, so any failed query is
  // repeated with a doubled buffer, from 1 MiB up. The limit is tested before doubling, so 128 MiB
  // is the last size tried.
  for (;;) {
    ULONG needed = 0;
    if (query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) == 0) break;
    if (buffer.size() > (64U << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  std::size_t count = 0;
  for (ULONG i = 0; i < table->Count; ++i) {
    if (table->Handles[i].ProcessId == processId) ++count;
  }
  return count;
}

std::optional<std::size_t> ThreadCount(DWORD processId) {
  // A thread snapshot covers the whole system whatever process ID is passed, hence the filter on
  // the owner below.
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  std::size_t count = 0;
  THREADENTRY32 entry{};
  // Thread32First fails unless dwSize is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == processId) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

std::optional<std::size_t> GuiResources(HANDLE process, DWORD which) {
  ::SetLastError(ERROR_SUCCESS);
  const DWORD count = ::GetGuiResources(process, which);
  // A process always holds some: 0 with an error, or 0 at all, means the system did not count.
  if (count == 0) return std::nullopt;
  return count;
}

struct WindowCounter {
  DWORD processId;
  std::size_t count = 0;
};

BOOL CALLBACK CountChild(HWND hwnd, LPARAM state) {
  auto& counter = *reinterpret_cast<WindowCounter*>(state);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(hwnd, &owner);
  // A child window can belong to another process than its parent, so the owner is checked window
  // by window.
  if (owner == counter.processId) ++counter.count;
  return TRUE;
}

// EnumChildWindows already descends into grandchildren. CountChild must not enumerate further
// itself, or deeper windows would be counted more than once.
BOOL CALLBACK CountTopLevel(HWND hwnd, LPARAM state) {
  CountChild(hwnd, state);
  ::EnumChildWindows(hwnd, &CountChild, state);
  return TRUE;
}

std::size_t WindowCount(DWORD processId) {
  WindowCounter counter{processId};
  ::EnumWindows(&CountTopLevel, reinterpret_cast<LPARAM>(&counter));
  // EnumWindows leaves out message-only windows. They are walked as children of HWND_MESSAGE, each
  // window found being the point the next search starts after.
  for (HWND window = nullptr; (window = ::FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) != nullptr;) {
    CountTopLevel(window, reinterpret_cast<LPARAM>(&counter));
  }
  return counter.count;
}

}  // namespace

// Both arguments must stand for the same process: the ID selects handles, threads and windows, the
// handle serves the rest.
ProcessCounts CountProcess(DWORD processId, HANDLE process) {
  ProcessCounts counts;
  counts.handles = HandleCount(processId);
  counts.threads = ThreadCount(processId);
  counts.gdiObjects = GuiResources(process, GR_GDIOBJECTS);
  counts.userObjects = GuiResources(process, GR_USEROBJECTS);
  counts.windows = WindowCount(processId);
  counts.privateBytes = CountPrivateBytes(process);
  return counts;
}

std::optional<std::size_t> CountPrivateBytes(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof(memory);
  if (!::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory))) {
    return std::nullopt;
  }
  if (memory.PrivateUsage != 0) return memory.PrivateUsage;
  if (memory.PagefileUsage != 0) return memory.PagefileUsage;
  return std::nullopt;
}

std::optional<std::size_t> CountWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  if (!::GetProcessMemoryInfo(process, &memory, sizeof(memory)) || memory.WorkingSetSize == 0) return std::nullopt;
  return memory.WorkingSetSize;
}

void AddCounts(bench::Figure& figure, const ProcessCounts& before, const ProcessCounts& after) {
  const auto add = [&figure](const char* name, const std::optional<std::size_t>& value) {
    figure.Add(name, value ? std::to_string(*value) : std::string("unanswered"));
  };
  // Whole KiB, rounded down: 2,047 bytes give 1. An empty value stays empty, so it still prints as
  // unanswered.
  const auto kb = [](const std::optional<std::size_t>& bytes) {
    return bytes ? std::optional<std::size_t>(*bytes / 1024) : std::nullopt;
  };
  add("handles_before", before.handles);
  add("handles_after", after.handles);
  add("threads_before", before.threads);
  add("threads_after", after.threads);
  add("gdi_before", before.gdiObjects);
  add("gdi_after", after.gdiObjects);
  add("user_before", before.userObjects);
  add("user_after", after.userObjects);
  figure.Add("windows_before", before.windows).Add("windows_after", after.windows);
  add("private_kb_before", kb(before.privateBytes));
  add("private_kb_after", kb(after.privateBytes));
}

std::string Compare(const char* name, const std::optional<std::size_t>& before,
                    const std::optional<std::size_t>& after) {
  if (!before || !after) return std::string(name) + " not answered";
  return std::string(name) + " " + std::to_string(*before) + " -> " + std::to_string(*after);
}

}  // namespace tessel::stress
