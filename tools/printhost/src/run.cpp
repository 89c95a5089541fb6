// The print host playing the graphics engine for one job: the job's pages
// chosen from its documents, each played into the rendering driver's device
// context (engineapp) on the job's printer handle, with the spooler job's
// cancel and failures between them. A page of another orientation than the
// one before it is printed on settings of its own, as the engine does when
// an application changes the settings between pages.
#include <dlfcn.h>

#include <engineapp/driver.h>
#include <engineapp/engineapp.h>
#include <printhost/printhost.h>

#include <plat/jobs.h>
#include <printdoc/options.h>
#include <settings/devmode.h>
#include <win/winddiui.h>
#include <win/winspool.h>

namespace printhost {
namespace {

// A document page of the job: which document, which of its pages.
struct JobPage {
  size_t document = 0;
  int index = 0;
};

// The printer interface library beside the driver, loaded as the engine
// loads it for a job: DevQueryPrintEx sees the job's record and the
// document events see the application's device context. A host without
// it prints all the same.
struct InterfaceLibrary {
  void* handle = nullptr;
  BOOL (*queryPrint)(DEVQUERYPRINT_INFO*) = nullptr;
  int (*documentEvent)(HANDLE, HDC, int, ULONG, PVOID, ULONG, PVOID) = nullptr;
  InterfaceLibrary() {
    std::string path = engineapp::DriverPath();
    path = path.substr(0, path.rfind('/') + 1) + "libsetui.so";
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    queryPrint = reinterpret_cast<decltype(queryPrint)>(dlsym(handle, "DevQueryPrintEx"));
    documentEvent = reinterpret_cast<decltype(documentEvent)>(dlsym(handle, "DrvDocumentEvent"));
  }
  ~InterfaceLibrary() {
    if (handle) dlclose(handle);
  }
};

class EngineRun {
 public:
  EngineRun(Job* job, const engineapp::Driver& driver) : job_(job), driver_(driver) {}
  ~EngineRun() { dc_.reset(); }

  int Run(std::string* reason);

 private:
  std::vector<BYTE> RecordFor(int orientation) const;
  bool Cancelled();
  bool Fail(const std::string& what, std::string* reason);

  Job* job_;
  const engineapp::Driver& driver_;
  InterfaceLibrary ui_;  // before the device context, which calls it
  std::unique_ptr<engineapp::DeviceContext> dc_;
};

// Cancelled, or its port failed (the spooler recorded why): the job cannot
// go on.
bool EngineRun::Cancelled() {
  auto record = plat::FindJob(job_->id);
  return !record || (record->status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0 || !record->problem.empty();
}

// The reason of a failed step: what the spooler job recorded (a port that
// failed, a cancel) before the step's own name.
bool EngineRun::Fail(const std::string& what, std::string* reason) {
  auto record = plat::FindJob(job_->id);
  if (record && !record->problem.empty()) {
    *reason = record->problem;
  } else if (!record || (record->status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))) {
    *reason = "the job was cancelled";
  } else {
    *reason = what;
  }
  return false;
}

int EngineRun::Run(std::string* reason) {
  engineapp::Target target;
  target.printer = job_->printer;
  target.handle = job_->handle;
  target.job = job_->id;
  target.document = job_->name;
  target.scaling = job_->host.scaling;
  target.cancelled = [this] { return Cancelled(); };
  if (ui_.queryPrint) {
    DEVQUERYPRINT_INFO query{sizeof(DEVQUERYPRINT_INFO), 1, job_->handle,
                             reinterpret_cast<DEVMODEW*>(job_->record.data()), nullptr, 0, 0};
    ui_.queryPrint(&query);  // the library accepts every job
  }
  if (ui_.documentEvent) {
    target.documentEvent = [this](int event, HDC dc) { ui_.documentEvent(job_->handle, dc, event, 0, nullptr, 0, nullptr); };
  }
  dc_ = engineapp::DeviceContext::Open(driver_.table(), std::move(target), job_->record, reason);
  if (!dc_) return kRefused;

  std::vector<JobPage> pages;
  printdoc::PageGeometry limited = dc_->geometry();
  limited.maxPages = job_->maxPages;
  for (size_t d = 0; d < job_->documents.size(); ++d) {
    int count = job_->documents[d]->PageCount(limited);
    if (count > job_->maxPages) {
      *reason = "\"" + job_->documentNames[d] + "\" has more than " + std::to_string(job_->maxPages) +
                " pages, the most a document may have";
      return kRefused;
    }
    for (int i = 0; i < count; ++i) {
      if (PageSelected(i + 1, job_->ranges, job_->host.pageSet)) pages.push_back({d, i});
    }
  }
  if (pages.empty()) {
    *reason = "no page is selected:";
    for (size_t d = 0; d < job_->documents.size(); ++d) {
      int count = job_->documents[d]->PageCount(limited);
      *reason += (d ? ", \"" : " \"") + job_->documentNames[d] + "\" has " + std::to_string(count) +
                 (count == 1 ? " page" : " pages");
    }
    return kRefused;
  }
  plat::SetJobPages(job_->id, static_cast<DWORD>(pages.size()));
  // Each page in its own orientation, or the job's; the first one's is
  // the document's from its start.
  auto orientationOf = [&](const JobPage& p) {
    int own = job_->host.orientation ? 0 : job_->documents[p.document]->Orientation(p.index);
    return own ? own : reinterpret_cast<const DriverDevmode*>(job_->record.data())->dm.dmOrientation;
  };
  if (!pages.empty() && orientationOf(pages[0]) != dc_->orientation() &&
      !dc_->ChangeSettings(RecordFor(orientationOf(pages[0])), reason)) {
    return kRefused;
  }
  if (!dc_->StartDoc(reason)) {
    Fail(*reason, reason);
    return kRefused;
  }
  for (size_t n = 0; n < pages.size(); ++n) {
    const std::string where = " (page " + std::to_string(n + 1) + " of " + std::to_string(pages.size()) + ")";
    if (Cancelled()) {
      Fail("", reason);
      return kRefused;
    }
    if (int orientation = orientationOf(pages[n]); orientation != dc_->orientation()) {
      if (!dc_->ChangeSettings(RecordFor(orientation), reason)) {
        Fail(*reason + where, reason);
        return kRefused;
      }
    }
    const JobPage& page = pages[n];
    if (!dc_->PlayPage(*job_->documents[page.document], page.index, job_->documentNames[page.document], reason)) {
      Fail(*reason + where, reason);
      return kRefused;
    }
    if (job_->progress) {
      job_->progress(static_cast<int>(n + 1), static_cast<int>(pages.size()), plat::JobBytesWritten(job_->id));
    }
  }
  if (!dc_->EndDoc(reason)) {
    Fail(*reason, reason);
    return kRefused;
  }
  auto record = plat::FindJob(job_->id);
  if (!record || (record->status & (JOB_STATUS_ERROR | JOB_STATUS_DELETING | JOB_STATUS_DELETED)) ||
      !record->problem.empty()) {
    Fail("the job's data did not reach the printer", reason);
    return kRefused;
  }
  if (job_->progress) {
    job_->progress(static_cast<int>(pages.size()), static_cast<int>(pages.size()), plat::JobBytesWritten(job_->id));
  }
  return kOk;
}

// The job's settings for a page of the orientation, the two-sided mode
// following it.
std::vector<BYTE> EngineRun::RecordFor(int orientation) const {
  std::vector<BYTE> record = job_->record;
  std::string value = std::to_string(orientation);
  char why[256];
  DM_SetField(record.data(), record.size(), "dmOrientation", value.c_str(), why, sizeof why);
  DM_SetField(record.data(), record.size(), "Orientation", value.c_str(), why, sizeof why);
  printdoc::ResolveBinding(job_->host, record.data(), record.size());
  return record;
}

}  // namespace

int RunJob(Job* job, std::string* reason) {
  if (!job->handle || !job->id) {
    *reason = "the job was not started";
    return kRefused;
  }
  auto driver = engineapp::Driver::Load(engineapp::DriverPath(), reason);
  if (!driver) return kRefused;
  int rc;
  {
    EngineRun run(job, *driver);
    rc = run.Run(reason);
  }
  // The job's record says why it failed (a port's reason is there already).
  if (rc != kOk) plat::SetJobProblem(job->id, *reason);
  return rc;
}

}  // namespace printhost
