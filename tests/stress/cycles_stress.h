// Attach and close cycles: of the capture library inside this process (Huxel_Init,
// Huxel_SetParentHWND, Huxel_Close, as the tray program does them), and of a running Tessel.exe sent
// console disconnect and connect. Handles, threads, windows (and GDI and USER objects where the
// system answers) must be where they were after the warm-up cycles.
#pragma once

namespace tessel::stress {

// Each prints a figure line and a summary; 0 when every count stayed flat and every cycle worked.
int RunAttachCycles(int cycles);
int RunConsoleCycles(int cycles);

}  // namespace tessel::stress
