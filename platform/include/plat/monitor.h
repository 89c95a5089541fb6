// Language monitors in the spooler: the monitor a printer's driver names,
// the library that holds it, and the job sink that sends a job's bytes
// through the monitor's entries to the port's own sink below it.
#pragma once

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

// Puts the language monitor the printer's driver names between the job and
// its port's sink: the monitor's port is opened once per port in the
// process, its start-document entry waits while another job holds the
// monitor, and every write goes through its write entry. The sink as it is
// when the driver names no monitor or the sink is no port's (IsPort); null
// with a system error code in *error
// and a sentence in *reason when the monitor cannot be loaded or refuses
// the job.
std::unique_ptr<JobSink> ThroughLanguageMonitor(std::unique_ptr<JobSink> port, DWORD jobId,
                                                const std::string& printer, DWORD* error, std::string* reason);

}  // namespace plat
