// Redirects a module's imported function to a replacement by rewriting its import address table.
#pragma once

#include <windows.h>

namespace tessel::observer {

// Every slot of `module`'s import address table that holds `original` gets `replacement`. Returns
// the number of slots rewritten.
int PatchImports(HMODULE module, const void* original, const void* replacement);

}  // namespace tessel::observer
