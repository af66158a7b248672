// The capture library's exported interface, with C linkage; the types are the contract's, and are
// checked against it here.
#pragma once

#include <type_traits>

#include "contract/huxel_contract.h"

#ifdef _WIN32
// C linkage keeps the exported names free of C++ mangling, so a host can look them up by plain
// name.
#define HUXEL_API extern "C" __declspec(dllexport)
#else
#define HUXEL_API extern "C"
#endif

HUXEL_API void Huxel_Init() noexcept;
HUXEL_API void Huxel_Close() noexcept;
HUXEL_API void Huxel_SetParentHWND(huxel::HostWindow parent) noexcept;
HUXEL_API void Huxel_SetParentWindow(huxel::HostWindow parent) noexcept;
HUXEL_API void Huxel_SetFunctionKeyMode(int mode) noexcept;
HUXEL_API void Huxel_SetMouseMask(unsigned char mask) noexcept;

// Since C++17 noexcept belongs to a function's type, so changing a parameter, a return type or
// noexcept on one side only stops the build here.
static_assert(std::is_same_v<decltype(&Huxel_Init), huxel::InitExport>);
static_assert(std::is_same_v<decltype(&Huxel_Close), huxel::CloseExport>);
// Both parent setters must match the same contract type, so their signatures can only change
// together.
static_assert(std::is_same_v<decltype(&Huxel_SetParentHWND), huxel::SetParentExport>);
static_assert(std::is_same_v<decltype(&Huxel_SetParentWindow), huxel::SetParentExport>);
static_assert(std::is_same_v<decltype(&Huxel_SetFunctionKeyMode), huxel::SetFunctionKeyModeExport>);
static_assert(std::is_same_v<decltype(&Huxel_SetMouseMask), huxel::SetMouseMaskExport>);
