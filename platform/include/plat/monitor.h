// Language monitors in the spooler: the monitor a printer's driver names,
// the library that holds it, and the job sink that sends a job's bytes
// through the monitor's entries to the port's own sink below it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <plat/jobsink.h>

namespace plat {

// The registry keys the spooler reads, below HKEY_LOCAL_MACHINE: a monitor's
// key (value "Driver": its library) and a driver's key (value "Monitor": the
// language monitor it names).
std::u16string MonitorKey(std::u16string_view monitor);
std::u16string DriverKey(std::u16string_view driver);

// Registers a language monitor and its library: a bare file name (letters,
// digits, "_", "-", "."), looked for in $QUORLEN_LIB_DIR, then beside the
// platform library. False for another name or when the registry refuses.
bool AddLanguageMonitor(std::u16string_view monitor, std::string_view library);
// Names the language monitor of a driver (empty: none). False when the
// registry refuses.
bool SetDriverMonitor(std::u16string_view driver, std::u16string_view monitor);
// The language monitor the printer's driver names; empty when none.
std::u16string PrinterMonitor(std::string_view printer);

// Opens the sink of a job's port; null with a system error code in *error
// and a sentence in *reason.
using PortOpener = std::function<std::shared_ptr<JobSink>(DWORD* error, std::string* reason)>;

// Puts the language monitor the printer's driver names between the job and
// its port's sink. The job first waits for the monitor's turn (while
// another job of any process holds the monitor; when cancelled(), asked
// twice a second and may be null, says the job was cancelled meanwhile, it
// ends with ERROR_PRINT_CANCELLED), then has open() make the port's sink,
// so that a port serving one open at a time (a USB device) is opened only
// by the job whose turn it is; finishing the returned sink closes the port
// before the turn passes on. The monitor's port is opened once per port in
// the process and every write goes through the monitor's write entry; the
// port monitor below it finds the job's port sink in the spooler's job
// (the spooler keeps what open() made there). Null with a system error code
// in *error and the reason: open()'s, or why the monitor cannot be loaded,
// refuses the job, or the job was cancelled.
std::shared_ptr<JobSink> ThroughLanguageMonitor(const PortOpener& open, const std::function<bool()>& cancelled,
                                                DWORD jobId, const std::string& printer, DWORD* error,
                                                std::string* reason);

}  // namespace plat
