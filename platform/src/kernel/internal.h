// Shared between the platform's own files only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <plat/codepage.h>
#include <plat/jobsink.h>
#include <win/winbase.h>
#include <win/winspool_jobs.h>

namespace plat {

// Maps errno to the closest system error code.
DWORD ErrorFromErrno(int err);

// The upper case of one UTF-16 unit as the system folds names compared
// without case: the simple upper-case mapping of Unicode; surrogates and
// letters without a one-unit upper case stay as they are.
char16_t UpperUnit(char16_t c);

// The errno a test wants opening this file for reading to fail with, or 0.
int ReadFault(const std::string& nativePath);
// The errno a test's write fault hook answers for the path; 0 without one.
int WriteFault(const std::string& nativePath);

// Copies text with its terminating zero into buf of cch characters. Returns
// the length written, or the size needed (with the zero) when it does not fit
// and sets ERROR_INSUFFICIENT_BUFFER.
DWORD CopyOutString(std::u16string_view text, LPWSTR buf, DWORD cch);

// Lays out records followed by their strings in one caller buffer, as the
// spooler's Get/Enum calls return them: strings are packed downwards from
// end, the size of the whole block.
class InfoPacker {
 public:
  InfoPacker(BYTE* buf, size_t end) : buf_(buf), end_(end) {}

  // Bytes a string takes in the block, with its terminating zero.
  static size_t Bytes(std::string_view utf8) { return (FromUtf8(utf8).size() + 1) * sizeof(WCHAR); }

  LPWSTR Put(std::string_view utf8) {
    std::u16string w = FromUtf8(utf8);
    end_ -= (w.size() + 1) * sizeof(WCHAR);
    auto* dst = reinterpret_cast<LPWSTR>(buf_ + end_);
    std::char_traits<char16_t>::copy(dst, w.c_str(), w.size() + 1);
    return dst;
  }

 private:
  BYTE* buf_;
  size_t end_;
};

// How a job's bytes are written to a file (one class writes them all).
enum class FileSinkKind {
  kPort,    // a file port: created or truncated, removed when its job fails; a FIFO is waited for
  kSpool,   // the spooler's own job file, removed when its job is discarded
  kOutput,  // a file the job was sent to: replaced only by a whole job; a FIFO or device written as it comes
};
// The sink writing a job to path; null with a system error code in *error
// and a sentence in *reason.
std::unique_ptr<JobSink> OpenFileSink(const std::string& path, FileSinkKind kind, DWORD* error, std::string* reason);

// Creates the folder and every missing parent; true if it exists afterwards.
bool MakeDirs(const std::string& path);

// Base of every handle the kernel calls give out. CloseHandle deletes it.
struct KernelObject {
  virtual ~KernelObject() = default;
  // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
  virtual DWORD Wait(DWORD ms) = 0;
};

// The stored name of an open printer handle; nothing for any other handle.
std::optional<std::string> PrinterNameOf(HANDLE printer);
// Has end called with the open printer handle when it is closed: a job
// started on the handle asks for it, so that it ends with its handle.
void EndWithPrinter(HANDLE printer, void (*end)(HANDLE printer));

// Whether the job running on the printer handle lost its port: the job
// cannot go on and ends in error.
bool JobPortFailed(HANDLE printer);

// The status bits of a job that has ended.
inline constexpr DWORD kEndedJobStatus = JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_DELETED | JOB_STATUS_ERROR;

// The port each job of the process writes to, from its opening until the
// job ends: the spooler records it, the port monitor below a language
// monitor takes it at the start of the job's document. Null forgets it.
void SetJobPort(DWORD jobId, std::shared_ptr<JobSink> port);
// Null when the job has no port open in this process.
std::shared_ptr<JobSink> JobPort(DWORD jobId);

// Path of the shared documents folder, also seeded into the registry.
std::string SharedDocumentsDir();
// Counts the resets of the state root, so that what was opened under an
// earlier root (the store) is opened again.
unsigned StateRootGeneration();

}  // namespace plat
