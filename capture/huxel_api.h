// The capture library's exported interface, with C linkage.
#pragma once

#ifdef _WIN32
#include <windows.h>
#define HUXEL_API extern "C" __declspec(dllexport)
#else
#define HUXEL_API extern "C"
using HWND = struct HWND__*;
#endif

HUXEL_API void Huxel_Init() noexcept;
HUXEL_API void Huxel_Close() noexcept;
HUXEL_API void Huxel_SetParentHWND(HWND parent) noexcept;
HUXEL_API void Huxel_SetParentWindow(HWND parent) noexcept;
HUXEL_API void Huxel_SetFunctionKeyMode(int mode) noexcept;
HUXEL_API void Huxel_SetMouseMask(unsigned char mask) noexcept;
