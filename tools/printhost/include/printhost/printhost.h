// The print host for one job: reads and checks what the user asked for
// (documents, printer, settings record, job options, pages), opens the
// printer, creates the spooler job with its port (or an output file) behind
// it, and runs the job.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <printdoc/document.h>
#include <printdoc/options.h>
#include <win/windef.h>
#include <win/winddi.h>

namespace printhost {

// Exit codes, as the quorlen command has them.
inline constexpr int kOk = 0;
inline constexpr int kRefused = 1;
inline constexpr int kUsage = 2;

struct Request {
  std::vector<std::string> documents;
  std::string printer;                  // empty: the default printer
  std::string devmodeFile;              // empty: the printer's defaults
  std::vector<std::string> jobOptions;  // -o NAME=VALUE, in order
  std::vector<std::string> fields;      // FIELD=VALUE, applied after the options
  std::string pages;                    // "1-3,5,8-": empty for all
  std::string output;                   // empty: the printer's port
  int maxPages = printdoc::kDefaultMaxPages;  // a document of more pages is refused
};

// An inclusive range of page numbers from 1; last 0 means "to the end".
struct PageRange {
  int first = 1, last = 0;
};

// Parses "1-3,5,8-" (ranges from 1, ascending or not). False with the reason.
bool ParsePageRanges(const std::string& text, std::vector<PageRange>* out, std::string* reason);
// Whether page number n (from 1) is selected by the ranges and the page set.
bool PageSelected(int n, const std::vector<PageRange>& ranges, printdoc::HostOptions::PageSet set);

struct Job {
  std::string printer;
  std::vector<BYTE> record;  // the settings record, DRIVER_DEVMODE_SIZE bytes or more
  printdoc::HostOptions host;
  std::vector<PageRange> ranges;
  std::vector<std::string> documentNames;
  std::vector<std::unique_ptr<printdoc::Document>> documents;
  std::string output;
  int maxPages = printdoc::kDefaultMaxPages;
  std::string name;  // the job's document name: the first file's base name
  HANDLE handle = nullptr;
  DWORD id = 0;
  // Called by RunJob after each page drawn (page n of pages) with the bytes
  // the job has sent so far; may be empty.
  std::function<void(int page, int pages, unsigned long long bytes)> progress;
  ~Job();
};

// Checks everything and opens the documents: kOk, kUsage (a bad option,
// with its message) or kRefused (no such printer, an unreadable document,
// a bad settings record file), with the reason.
int Prepare(const Request& request, Job* job, std::string* reason);

// Opens the printer and has the spooler start the job (plat::StartPrintJob),
// its bytes going to the output file or to the printer's port, which the
// spooler opens. False with the reason.
bool StartJob(Job* job, std::string* reason);

// Loads the rendering driver and drives it as the graphics engine does
// through the selected pages of the job's documents, from DrvEnablePDEV on
// the job's printer handle to DrvEndDoc (ED_ABORTDOC when the job is
// cancelled in the spooler or a step fails). kOk only when the driver ended
// the document and the spooler job recorded no failure; kRefused with the
// reason otherwise. EndJob still has to end the spooler job.
int RunJob(Job* job, std::string* reason);

// Ends the job (kept, or aborted) and closes the printer. False with the
// reason when the job's data could not be completed. A job whose port
// failed ends in error with the port's reason even when not kept.
bool EndJob(Job* job, bool keep, std::string* reason);

}  // namespace printhost
