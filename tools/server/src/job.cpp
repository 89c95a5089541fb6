// A PAPPL job printed as `quorlen print` prints it: its document file and
// job attributes become a print host request; a cancel through IPP cancels
// the spooler job.
#include <win/winspool.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <plat/codepage.h>
#include <printhost/printhost.h>

#include "internal.h"

namespace server {
namespace {

// The job attributes the mapping reads; the vendor ones come with PAPPL's
// print options (the job's own value, else the printer's default).
constexpr const char* kJobAttributes[] = {
    "media", "media-col", "sides", "copies", "multiple-document-handling", "page-ranges", "orientation-requested",
    "print-scaling", "print-quality", "printer-resolution", "print-darkness", "media-source", "media-type"};

// Integers and enums stay numbers, so an orientation-requested of landscape reads "4", not its
// keyword.
std::string ValueText(ipp_attribute_t* attr, int i) {
  char buf[1024];
  switch (ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
      return std::to_string(ippGetInteger(attr, i));
    case IPP_TAG_RANGE: {
      int upper = 0;
      // ippGetRange returns the lower bound and stores the upper one through the pointer: pages 2
      // to 5 become "2-5".
      int lower = ippGetRange(attr, i, &upper);
      return std::to_string(lower) + "-" + std::to_string(upper);
    }
    default:
      ippAttributeString(attr, buf, sizeof buf);
      return buf;
  }
}

// A collection's members as "member=value", nested ones as "outer.member".
void Flatten(ipp_t* collection, const std::string& prefix, std::vector<std::string>* out) {
  // Recurses into nested collections with a longer prefix: an x-dimension of 21000 inside
  // media-size gives "media-size.x-dimension=21000".
  for (ipp_attribute_t* m = ippFirstAttribute(collection); m; m = ippNextAttribute(collection)) {
    const char* name = ippGetName(m);
    // Appending a null name to the prefix would be undefined behaviour, so a nameless member is
    // passed over.
    if (!name) continue;
    if (ippGetValueTag(m) == IPP_TAG_BEGIN_COLLECTION) {
      Flatten(ippGetCollection(m, 0), prefix + name + ".", out);
    } else {
      out->push_back(prefix + name + "=" + ValueText(m, 0));
    }
  }
}

// A plain value adds one entry, so page-ranges 1-3 and 7-9 give two; a collection adds one entry
// for each of its leaf members.
JobAttribute Read(ipp_attribute_t* attr) {
  JobAttribute a{ippGetName(attr), {}};
  for (int i = 0; i < ippGetCount(attr); ++i) {
    if (ippGetValueTag(attr) == IPP_TAG_BEGIN_COLLECTION) {
      Flatten(ippGetCollection(attr, i), "", &a.values);
    } else {
      a.values.push_back(ValueText(attr, i));
    }
  }
  return a;
}

// Cancels the spooler job once PAPPL's job is cancelled (Cancel-Job, the
// web page, the server's shutdown), also in the middle of a page; shows
// the monitor's hold of it meanwhile.
class CancelWatch {
 public:
  // The thread keeps a reference to host and uses its handle and id, so host must outlive this
  // object. It starts in the constructor's body, when done_ is already initialised.
  CancelWatch(pappl_job_t* job, const printhost::Job& host) {
    thread_ = std::thread([this, job, &host] {
      bool holdShown = false;
      while (!done_) {
        if (papplJobIsCanceled(job)) {
          SetJobW(host.handle, host.id, 0, nullptr, JOB_CONTROL_CANCEL);
          return;
        }
        ShowJobHold(job, host.id, &holdShown);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~CancelWatch() {
    // Set before the join, or a thread whose job is never cancelled would loop on and the join
    // would not return. The wait includes what is left of the 100 ms sleep.
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Returns false in every case, so callers can return its result directly. The reason goes through
// "%s" because it may hold percent signs.
bool Fail(pappl_job_t* job, pappl_jreason_t why, const std::string& reason) {
  papplJobSetMessage(job, "%s", reason.c_str());
  papplJobSetReasons(job, why, PAPPL_JREASON_NONE);
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason.c_str());
  return false;
}

}  // namespace

bool PrintJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
  const char* document = papplJobGetFilename(job);
  if (!document) return Fail(job, PAPPL_JREASON_JOB_DATA_INSUFFICIENT, "the job has no document");
  return PrintDocument(job, options, document, true);
}

bool PrintDocument(pappl_job_t* job, pappl_pr_options_t* options, const std::string& document, bool countPages) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  std::string name = PrinterOfDeviceUri(papplPrinterGetDeviceURI(printer));
  DriverFacts facts;
  std::string reason;
  // An empty name skips ReadDriverFacts and leaves reason empty, which selects the fixed text
  // below.
  if (name.empty() || !ReadDriverFacts(name, &facts, &reason)) {
    return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, reason.empty() ? "the printer is not in the store" : reason);
  }
  std::vector<JobAttribute> attributes;
  for (const char* a : kJobAttributes) {
    if (ipp_attribute_t* attr = papplJobGetAttribute(job, a)) attributes.push_back(Read(attr));
  }
  // A vendor value equal to the default is left out, so the mapping sees only departures from it:
  // number-up "1" is dropped, "2" is passed on.
  for (int i = 0; options && i < options->num_vendor; ++i) {
    const cups_option_t& o = options->vendor[i];
    if (!IsVendorDefault(o.name, o.value)) attributes.push_back({o.name, {o.value}});
  }
  MappedJob mapped;
  if (!MapJobAttributes(attributes, facts, &mapped, &reason)) {
    return Fail(job, PAPPL_JREASON_JOB_COMPLETED_WITH_ERRORS, reason);
  }
  printhost::Request request;
  request.documents = {document};
  request.printer = name;
  request.jobOptions = mapped.options;
  request.pages = mapped.pages;
  printhost::Job host;
  // A failure here returns before StartJob, so there is no EndJob to call on this path.
  int rc = printhost::Prepare(request, &host, &reason);
  if (rc != printhost::kOk) {
    // The host names the spool file; the user knows the document.
    size_t quote = reason.find("\" ");
    // Replaces a leading quoted absolute path: "/a/b.pdf" is empty, with the quotes around the
    // path, becomes: the document is empty. The quote found is the closing one, and the text after
    // it keeps its space.
    if (reason.rfind("\"/", 0) == 0 && quote != std::string::npos) reason = "the document" + reason.substr(quote + 1);
    return Fail(job, rc == printhost::kUsage ? PAPPL_JREASON_JOB_COMPLETED_WITH_ERRORS
                                             : PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                reason);
  }
  host.name = papplJobGetName(job) ? papplJobGetName(job) : "IPP job";
  if (!printhost::StartJob(&host, &reason)) return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, reason);
  if (countPages) {
    // PAPPL adds the number it is given to the completed count, so only the difference is passed:
    // after page 3, a call for page 5 adds 2. The lambda is mutable because shown lives in it
    // between calls.
    host.progress = [job, shown = 0](int page, int pages, unsigned long long) mutable {
      if (page == 1) papplJobSetImpressions(job, pages);
      papplJobSetImpressionsCompleted(job, page - shown);
      shown = page;
    };
  }
  {
    // The scope ends the watch before either EndJob below, so its thread has been joined and
    // cannot touch host while the job is being ended.
    CancelWatch watch(job, host);
    rc = printhost::RunJob(&host, &reason);
  }
  if (rc != printhost::kOk) {
    std::string ignored;
    // A separate string takes this call's message, so that reason still says why RunJob failed.
    printhost::EndJob(&host, false, &ignored);
    // A cancelled job is no failure: returning here keeps Fail from giving it an error message and
    // reason.
    if (papplJobIsCanceled(job)) return true;
    return Fail(job, PAPPL_JREASON_JOB_COMPLETED_WITH_ERRORS, reason);
  }
  if (!printhost::EndJob(&host, true, &reason)) return Fail(job, PAPPL_JREASON_JOB_COMPLETED_WITH_ERRORS, reason);
  return true;
}

}  // namespace server
