// Shared between the platform's own files only.
#pragma once

#include <string>
#include <string_view>

#include <plat/state.h>
#include <win/winbase.h>

namespace plat {

// Maps errno to the closest system error code.
DWORD ErrorFromErrno(int err);

// Copies text with its terminating zero into buf of cch characters. Returns
// the length written, or the size needed (with the zero) when it does not fit
// and sets ERROR_INSUFFICIENT_BUFFER.
DWORD CopyOutString(std::u16string_view text, LPWSTR buf, DWORD cch);

// Creates the folder and every missing parent; true if it exists afterwards.
bool MakeDirs(const std::string& path);

// Base of every handle the kernel calls give out. CloseHandle deletes it.
struct KernelObject {
  virtual ~KernelObject() = default;
  // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
  virtual DWORD Wait(DWORD ms) = 0;
};

// Path of the shared documents folder, also seeded into the registry.
std::string SharedDocumentsDir();

}  // namespace plat
