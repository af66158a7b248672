// What a process holds, counted from inside or outside it, for the stress runs that must leave every
// count flat. Wine answers some counters and not others: each count says whether it was answered.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

namespace tessel::bench {
class Figure;
}

namespace tessel::stress {

struct ProcessCounts {
  // From the system's handle table (NtQuerySystemInformation): Wine answers GetProcessHandleCount with 0.
  std::optional<std::size_t> handles;
  // From a Toolhelp snapshot.
  std::optional<std::size_t> threads;
  // GetGuiResources; none when the system does not answer (Wine 8 does not implement it).
  std::optional<std::size_t> gdiObjects;
  std::optional<std::size_t> userObjects;
  // The USER objects that leak in practice, counted one by one: the process's windows (top-level,
  // their children and message-only windows).
  std::size_t windows = 0;
  // Private memory, if answered: PrivateUsage, or where that is 0 (Wine 8 leaves it so) PagefileUsage,
  // which Wine takes from the Linux process's anonymous resident and swapped memory.
  std::optional<std::size_t> privateBytes;
};

std::optional<std::size_t> CountPrivateBytes(HANDLE process);
// The working set (resident pages), if answered.
std::optional<std::size_t> CountWorkingSet(HANDLE process);

// `process` needs PROCESS_QUERY_INFORMATION | PROCESS_VM_READ for the memory count.
ProcessCounts CountProcess(DWORD processId, HANDLE process);

// Every counter before and after as figure keys (handles_before, ... private_kb_after); "unanswered"
// where the system did not answer.
void AddCounts(bench::Figure& figure, const ProcessCounts& before, const ProcessCounts& after);

// "handles 123 -> 123" style text of one counter, "not answered" when either side is missing.
std::string Compare(const char* name, const std::optional<std::size_t>& before,
                    const std::optional<std::size_t>& after);

}  // namespace tessel::stress
