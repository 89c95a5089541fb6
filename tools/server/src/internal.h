// Shared by the files of the printer application only.
#pragma once

#include <pappl/pappl.h>

#include <string>

#include <server/server.h>

namespace server {

// The PAPPL device URI of a printer of the store ("quorlen://store/NAME"):
// its jobs go through the spooler to the printer's own port, so PAPPL's
// device for it moves no bytes.
std::string DeviceUriOf(const std::string& printer);
// The store printer's name of such a URI; empty for any other.
std::string PrinterOfDeviceUri(const char* uri);

// The printer's IPP attributes (PAPPL driver data and the vendor ones).
void FillDriverData(const DriverFacts& facts, pappl_pr_driver_data_t* data, ipp_t** attrs);
// Whether value is the vendor attribute's default (the record's own).
bool IsVendorDefault(const char* name, const char* value);

// Prints one PAPPL job's document file through the print host; false (the
// job aborted) with job-state-message saying why.
bool PrintJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// countPages: the job's impressions are the host's pages (PAPPL counts
// those of a raster it streams itself).
bool PrintDocument(pappl_job_t* job, pappl_pr_options_t* options, const std::string& document, bool countPages);

// PAPPL streams rasters (PWG, URF) to a driver's raster calls as they
// arrive; these write the pages into a PWG raster in the job's spool
// folder and print that file once the last page is in.
void SetRasterSpool(pappl_pr_driver_data_t* data);

// What the language monitor says of the job it runs now.
struct MonitorStatus {
  unsigned long job = 0;  // the spooler job; 0 when the monitor runs none
  std::string printer;    // the job's printer in the store
  bool held = false;      // the printer's trouble holds the job
  pappl_preason_t reasons = PAPPL_PREASON_NONE;
  std::string message;    // the status monitor's texts for the codes
};
MonitorStatus ReadMonitorStatus();
// The printer's reasons follow the status: those of the trouble for the
// monitor's printer, none of them for any other.
void ShowMonitorStatus(pappl_printer_t* printer, const MonitorStatus& status);
// A job the monitor holds says why (printer-stopped and the texts);
// shown remembers whether it does, to take that back once it prints on.
void ShowJobHold(pappl_job_t* job, unsigned long spoolerJob, bool* shown);
// Sends the monitor's continue signal when it holds the spooler job.
bool ContinueHeldJob(unsigned long spoolerJob);

}  // namespace server
