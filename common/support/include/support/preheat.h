// The preheat job that wakes a USB printer and warms it up before a job:
// its bytes, and whether a printer takes one.
#pragma once

#include <win/windef.h>

// The preheat command: reset, exit, "@PJL WAKEUP", "@PJL PREHEAT",
// "@PJL SET TIMEOUT=5", "@PJL EOJ", exit.
inline constexpr DWORD MISC_PREHEAT_COMMAND_BYTES = 77;
// The whole job: the command, 512 zero bytes, the command again.
inline constexpr DWORD MISC_PREHEAT_PADDING_BYTES = 512;
inline constexpr DWORD MISC_PREHEAT_JOB_BYTES = 2 * MISC_PREHEAT_COMMAND_BYTES + MISC_PREHEAT_PADDING_BYTES;

// The command into buf (cb bytes); its length, 0 when it does not fit.
DWORD MISC_PreheatCommand(BYTE* buf, DWORD cb);
// The whole job into buf; its length, 0 when it does not fit.
DWORD MISC_PreheatJob(BYTE* buf, DWORD cb);
// 1 when the open printer takes a preheat job: online, on a port whose
// name contains "USB". 0 with the reason in *why ("GetPrinter fail!",
// "Printer is offline.", "Printer is network.").
int MISC_PreheatWanted(HANDLE printer, LPCWSTR* why);
