/*
 * Walks the import descriptors of a module already loaded in this process and swaps matching
 * function pointers in place. An image without a DOS signature or an import directory yields 0,
 * the same answer as when no slot matches.
 */
#include "sim/observer/import_patch.h"

#include <cstdint>

namespace tessel::observer {

int PatchImports(HMODULE module, const void* original, const void* replacement) {
  auto* base = reinterpret_cast<std::uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return 0;
  int patched = 0;
  // Compared by value, not by name: the loader has bound each slot, forwarders resolved.
  for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    // FirstThunk leads to the bound addresses that the module calls through; a zero entry ends
    // each list.
    for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk); slot->u1.Function != 0;
         ++slot) {
      if (reinterpret_cast<const void*>(slot->u1.Function) != original) continue;
      DWORD protection = 0;
      // The table may lie in read-only pages, so each slot is made writable and then given its old
      // protection back. If that is denied, the slot keeps its value and is not counted.
      if (!::VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), PAGE_READWRITE, &protection)) continue;
      slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      ::VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), protection, &protection);
      ++patched;
    }
  }
  return patched;
}

}  // namespace tessel::observer
