// Ports that move a job's bytes to a printer, as job sinks (plat/jobsink.h),
// named by device URIs (plat/device_uri.h). The spooler opens the port of a
// job's printer with them (plat::StartPrintJob).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <plat/jobsink.h>

namespace plat {

// Time limits of the ports. Tests shorten them.
struct PortLimits {
  unsigned connectTimeoutMs = 10000;  // one connection attempt
  unsigned busyRetries = 5;           // further attempts while the printer refuses
  unsigned busyDelayMs = 2000;        // between two attempts
  unsigned ioTimeoutMs = 120000;      // a printer that takes nothing for this long has failed
  unsigned readTimeoutMs = 500;       // a read of the printer's reply waits this long
};
void SetPortLimits(const PortLimits& limits);
PortLimits GetPortLimits();

// What the peer is told about the job (LPD control file).
struct PortJob {
  DWORD id = 0;
  std::string document;
  std::string user;
  std::string host;
};

// Opens the port named by the device URI (plat/device_uri.h) for one job: a
// file (created or truncated) or a FIFO, a raw TCP printer, an LPD queue, or
// the first attached USB printer that has what the URI asks (through the
// platform's transport). Null with a system error code in *error and a
// sentence in *reason when the URI is refused (ERROR_INVALID_PARAMETER) or
// the port cannot be reached. A sink's Problem() says why it failed later.
std::unique_ptr<JobSink> OpenPortSink(std::string_view uri, const PortJob& job, DWORD* error, std::string* reason);

}  // namespace plat
