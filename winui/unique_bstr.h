// Move-only owner of a BSTR: freed with SysFreeString on reset and destruction.
#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <oleauto.h>

#include "winui/unique_handle.h"

namespace winui {

struct bstr_traits {
  using pointer = BSTR;
  static constexpr pointer invalid() noexcept { return nullptr; }
  static void close(pointer value) noexcept { ::SysFreeString(value); }
};

using unique_bstr = unique_handle<bstr_traits>;

// Null when the string cannot be allocated.
inline unique_bstr make_bstr(const wchar_t* text) { return unique_bstr(::SysAllocString(text)); }

}  // namespace winui
