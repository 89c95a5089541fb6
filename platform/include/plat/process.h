// Processes of this machine: whether one still runs, by its identifier (how
// a driver tells a job folder of a dead process from one still in use), and
// starting a program with entries added to its environment.
#pragma once

#include <string>
#include <vector>

#include <win/shellapi.h>
#include <win/windef.h>

namespace plat {

// True while a process with the identifier exists (of any user).
bool ProcessExists(DWORD pid);

// ShellExecuteExW, with each "NAME=value" of extra added to the started
// program's environment (replacing an entry of that name) and to no other
// process's: how a one-time secret reaches the program without its command
// line, which every user of the machine can read.
BOOL ShellExecuteWithEnvironment(SHELLEXECUTEINFOW* info, const std::vector<std::string>& extra);

}  // namespace plat
