// The spooler's print jobs: a row per job in the store (printer, document,
// user, machine, status, size) and the job's data in its sink: the file the
// job was sent to, the printer's own port (through the language monitor its
// driver names), or the spooler's job file. One job at a time per printer
// handle, as the spooler has it; jobs of different handles run at once.
//
// The process running a job holds a lock file of it (locks/job-ID.lock)
// until the job's row says how it ended. A job that has not ended and whose
// lock nobody holds lost its process (killed, crashed): whoever reads it
// ends it in error, so it is not shown as printing for ever.
#include <win/winspool.h>
#include <win/winddi.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <plat/device_uri.h>
#include <plat/jobs.h>
#include <plat/jobsink.h>
#include <plat/monitor.h>
#include <plat/portsink.h>
#include <plat/state.h>

#include "internal.h"
#include "store.h"

namespace {

const plat::SchemaPart kJobSchema(
    "CREATE TABLE IF NOT EXISTS jobs("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  printer TEXT NOT NULL COLLATE NOCASE,"
    "  document TEXT NOT NULL,"
    "  user TEXT NOT NULL,"
    "  machine TEXT NOT NULL,"
    "  datatype TEXT NOT NULL,"
    "  status INTEGER NOT NULL,"
    "  size INTEGER NOT NULL DEFAULT 0,"
    "  submitted INTEGER NOT NULL);");
// What a job adds to its row as it runs and ends: a table of its own so
// that stores made before it keep their jobs table as it was.
const plat::SchemaPart kJobExtraSchema(
    "CREATE TABLE IF NOT EXISTS job_extra("
    "  id INTEGER PRIMARY KEY,"
    "  pages INTEGER NOT NULL DEFAULT 0,"
    "  ended INTEGER NOT NULL DEFAULT 0,"
    "  problem TEXT NOT NULL DEFAULT '');");


// A job on a printer handle: from the start of StartDocPrinterW (id 0 and
// no sink until its row and its target are made) until it ends.
struct RunningJob {
  DWORD id = 0;
  std::shared_ptr<plat::JobSink> sink;  // what its writes go to: the language monitor, or the port itself
  std::string portProblem;              // why its port failed: the job cannot go on
  unsigned calls = 0;
  unsigned long long size = 0;
  bool failed = false;
  std::int64_t sizeShownMs = -1;  // when the size was last written to the store
  int ownerLock = -1;             // the job's lock file, held while it runs
  bool toPort = false;            // its bytes go to the printer's port
};

std::mutex g_jobsMutex;
std::map<HANDLE, RunningJob> g_jobs;
plat::WritePrinterHook g_writeHook;

// getpwuid_r: jobs of several threads start at once.
std::string UserName() {
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
  return "user";
}

std::string MachineName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
  return host;
}

// The job's status as the store has it now (another process may have
// cancelled it); 0 when it cannot be read.
DWORD StoredStatus(DWORD id) {
  plat::Store* store = plat::Store::Get();
  if (!store) return 0;
  std::lock_guard lock(store->mutex());
  plat::Statement q(store->db(), "SELECT status FROM jobs WHERE id = ?");
  q.Bind(1, id);
  return q.Step() == SQLITE_ROW ? static_cast<DWORD>(q.Int(0)) : 0;
}

// Sets the final status of a job, when it ended and why it failed, and
// forgets the oldest ended jobs beyond the history. The first reason given
// for a failure is kept.
bool SetStatus(DWORD id, DWORD status, unsigned long long size, const std::string& problem = {}) {
  plat::Store* store = plat::Store::Get();
  if (!store) return false;
  return store->Write([&] {
    plat::Statement up(store->db(), "UPDATE jobs SET status = ?, size = ? WHERE id = ?");
    up.Bind(1, status).Bind(2, static_cast<std::int64_t>(size)).Bind(3, id);
    if (up.Step() != SQLITE_DONE) return false;
    plat::Statement ex(store->db(),
                       "INSERT INTO job_extra(id, ended, problem) VALUES(?, ?, ?) "
                       "ON CONFLICT(id) DO UPDATE SET ended = excluded.ended, "
                       "problem = CASE WHEN problem = '' THEN excluded.problem ELSE problem END");
    ex.Bind(1, id).Bind(2, static_cast<std::int64_t>(time(nullptr))).Bind(3, problem);
    if (ex.Step() != SQLITE_DONE) return false;
    plat::Statement old(store->db(),
                        "DELETE FROM jobs WHERE id IN (SELECT id FROM job_extra WHERE ended > 0 "
                        "ORDER BY id DESC LIMIT -1 OFFSET ?)");
    old.Bind(1, plat::kJobHistory);
    if (old.Step() != SQLITE_DONE) return false;
    plat::Statement orphans(store->db(), "DELETE FROM job_extra WHERE id NOT IN (SELECT id FROM jobs)");
    return orphans.Step() == SQLITE_DONE;
  });
}

std::string JobLockPath(DWORD id) { return plat::StateRoot() + "locks/job-" + std::to_string(id) + ".lock"; }

// The job's lock file, made and held; -1 when it cannot be.
int HoldJobLock(DWORD id) {
  std::string path = JobLockPath(id);
  plat::MakeDirs(path.substr(0, path.rfind('/') + 1));
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

void ReleaseJobLock(DWORD id, int fd) {
  if (fd < 0) return;
  unlink(JobLockPath(id).c_str());
  close(fd);
}

// Whether a process still runs the job (holds its lock).
bool JobHasOwner(DWORD id) {
  int fd = open(JobLockPath(id).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// Ends a job whose process went away: deleted when it was being cancelled,
// else in error. The row is changed only while it still shows no end, so a
// job that its process ended meanwhile keeps the end it was given. Gives
// the job's status as it is now.
DWORD EndAbandoned(DWORD id, DWORD status) {
  if ((status & plat::kEndedJobStatus) || JobHasOwner(id)) return status;
  plat::Store* store = plat::Store::Get();
  if (!store) return status;
  DWORD now = status & JOB_STATUS_DELETING ? JOB_STATUS_DELETED : JOB_STATUS_ERROR;
  bool changed = false;
  store->Write([&] {
    plat::Statement up(store->db(), "UPDATE jobs SET status = ? WHERE id = ? AND (status & ?) = 0");
    up.Bind(1, now).Bind(2, id).Bind(3, plat::kEndedJobStatus);
    if (up.Step() != SQLITE_DONE) return false;
    changed = sqlite3_changes(store->db()) == 1;
    if (!changed) return true;
    plat::Statement ex(store->db(),
                       "INSERT INTO job_extra(id, ended, problem) VALUES(?, ?, ?) "
                       "ON CONFLICT(id) DO UPDATE SET ended = excluded.ended, "
                       "problem = CASE WHEN problem = '' THEN excluded.problem ELSE problem END");
    ex.Bind(1, id)
        .Bind(2, static_cast<std::int64_t>(time(nullptr)))
        .Bind(3, now == JOB_STATUS_ERROR ? "the program printing it ended before the job did" : "");
    return ex.Step() == SQLITE_DONE;
  });
  // Nobody holds its lock file any more: it goes with the job.
  if (changed) unlink(JobLockPath(id).c_str());
  return changed ? now : StoredStatus(id);
}

// Marks the job as handed whole to its port (no longer spooling) unless a
// cancel came first; false when it did.
bool HandOver(DWORD id) {
  plat::Store* store = plat::Store::Get();
  if (!store) return true;
  bool handed = false;
  bool ok = store->Write([&] {
    plat::Statement up(store->db(), "UPDATE jobs SET status = status & ~? WHERE id = ? AND (status & ?) = 0");
    up.Bind(1, JOB_STATUS_SPOOLING).Bind(2, id).Bind(3, JOB_STATUS_DELETING);
    if (up.Step() != SQLITE_DONE) return false;
    handed = sqlite3_changes(store->db()) == 1;
    return true;
  });
  return ok ? handed : (StoredStatus(id) & JOB_STATUS_DELETING) == 0;
}

// Takes the handle's job out of the table and ends it with the status.
BOOL EndJob(HANDLE printer, bool keep) {
  RunningJob job;
  {
    std::lock_guard lock(g_jobsMutex);
    auto it = g_jobs.find(printer);
    if (it == g_jobs.end() || !it->second.sink) {  // none, or one still starting
      SetLastError(ERROR_SPL_NO_STARTDOC);
      return FALSE;
    }
    job = it->second;
    g_jobs.erase(it);
  }
  // A job cancelled from elsewhere ends as deleted, whatever its owner
  // says; one whose port failed ends in error even when its owner aborts
  // it, and its port never passes a part of it for a whole job. Once the
  // job is handed over a cancel is refused (SetJobW), so the end written
  // below is the one the job gets.
  bool cancelled = !HandOver(job.id);
  bool portFailed = !job.portProblem.empty();
  // A job its producer gives up for a reason it recorded has failed; only
  // one given up without a reason is deleted.
  auto record = keep || cancelled || portFailed ? std::nullopt : plat::FindJob(job.id);
  bool producerFailed = record && !record->problem.empty();
  if (cancelled) keep = false;
  else if (portFailed) keep = true;
  bool ok = !job.failed;
  if (job.sink && !job.sink->Finish(keep && !portFailed)) ok = false;
  std::string problem = portFailed ? job.portProblem : job.sink ? job.sink->Problem() : std::string();
  DWORD status = producerFailed ? JOB_STATUS_ERROR
                 : !keep        ? JOB_STATUS_DELETED
                 : ok           ? JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE
                                : JOB_STATUS_ERROR;
  if (status == JOB_STATUS_ERROR && problem.empty()) problem = "the job's data could not be completed";
  SetStatus(job.id, status, job.size, status == JOB_STATUS_ERROR ? problem : std::string());
  plat::SetJobPort(job.id, nullptr);
  ReleaseJobLock(job.id, job.ownerLock);
  if (keep && !ok) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  if (cancelled) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

namespace plat {

std::string JobDataPath(DWORD jobId) { return StateRoot() + "spool/jobs/" + std::to_string(jobId) + ".prn"; }

void SetWritePrinterHook(WritePrinterHook hook) {
  std::lock_guard lock(g_jobsMutex);
  g_writeHook = std::move(hook);
}

}  // namespace plat

namespace {

// A job still running on a printer handle being closed ends as aborted.
void EndJobsOf(HANDLE printer) {
  bool running;
  {
    std::lock_guard lock(g_jobsMutex);
    auto it = g_jobs.find(printer);
    running = it != g_jobs.end() && it->second.sink;
  }
  if (running) EndJob(printer, false);
}

}  // namespace

namespace {

// The port the printer prints to; empty when it cannot be read.
std::u16string PortNameOf(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  return info->pPortName ? info->pPortName : u"";
}

// Where the job's bytes go: the file it was sent to, else the printer's
// port through the port monitor its device URI names, with the language
// monitor the driver names above it, else the spooler's own job file.
std::shared_ptr<plat::JobSink> OpenJobTarget(HANDLE printer, DWORD id, const std::string& name,
                                             const DOC_INFO_1W& doc, bool* toPort, DWORD* error,
                                             std::string* reason) {
  *toPort = false;
  std::string output = doc.pOutputFile ? plat::ToUtf8(doc.pOutputFile) : std::string();
  if (!output.empty()) {
    if (output[0] != '/') {
      *error = ERROR_INVALID_PARAMETER;
      *reason = "the output file \"" + output + "\" is not an absolute path";
      return nullptr;
    }
    std::shared_ptr<plat::JobSink> file = plat::OpenFileSink(output, plat::FileSinkKind::kOutput, error, reason);
    plat::SetJobPort(id, file);
    return file;
  }
  std::string uri = plat::PortDeviceUri(PortNameOf(printer));
  if (uri.empty()) return plat::OpenFileSink(plat::JobDataPath(id), plat::FileSinkKind::kSpool, error, reason);
  *toPort = true;
  plat::PortJob job{id, doc.pDocName ? plat::ToUtf8(doc.pDocName) : std::string(), UserName(), MachineName()};
  auto open = [&](DWORD* e, std::string* why) {
    std::shared_ptr<plat::JobSink> port = plat::OpenPortSink(uri, job, e, why);
    plat::SetJobPort(id, port);
    return port;
  };
  if (plat::PrinterMonitor(name).empty()) return open(error, reason);
  auto cancelled = [id] { return (StoredStatus(id) & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0; };
  return plat::ThroughLanguageMonitor(open, cancelled, id, name, error, reason);
}

}  // namespace

namespace plat {

DWORD StartPrintJob(HANDLE printer, const DOC_INFO_1W& doc, std::string* reason) {
  reason->clear();
  auto name = PrinterNameOf(printer);
  if (!name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The handle holds the job from here, so that no second start on it
  // races this one.
  {
    std::lock_guard lock(g_jobsMutex);
    if (!g_jobs.emplace(printer, RunningJob{}).second) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  EndWithPrinter(printer, EndJobsOf);
  auto forget = [printer] {
    std::lock_guard lock(g_jobsMutex);
    g_jobs.erase(printer);
  };
  Store* store = Store::Get();
  if (!store) {
    forget();
    SetLastError(ERROR_CANTOPEN);
    return 0;
  }
  DWORD id = 0;
  int ownerLock = -1;
  bool ok = store->Write([&] {
    if (ownerLock >= 0) ReleaseJobLock(id, ownerLock);  // a retried transaction
    ownerLock = -1;
    Statement ins(store->db(),
                  "INSERT INTO jobs(printer, document, user, machine, datatype, status, submitted) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?)");
    ins.Bind(1, *name)
        .Bind(2, ToUtf8(doc.pDocName))
        .Bind(3, UserName())
        .Bind(4, MachineName())
        .Bind(5, doc.pDatatype ? ToUtf8(doc.pDatatype) : std::string("RAW"))
        .Bind(6, JOB_STATUS_SPOOLING)
        .Bind(7, static_cast<std::int64_t>(time(nullptr)));
    if (ins.Step() != SQLITE_DONE) return false;
    id = static_cast<DWORD>(sqlite3_last_insert_rowid(store->db()));
    // Held before the row is seen, so no reader takes the job for abandoned.
    ownerLock = HoldJobLock(id);
    if (ownerLock < 0) return false;
    Statement ex(store->db(), "INSERT OR REPLACE INTO job_extra(id) VALUES(?)");
    ex.Bind(1, id);
    return ex.Step() == SQLITE_DONE;
  });
  if (!ok || !id) {
    if (ownerLock >= 0) ReleaseJobLock(id, ownerLock);
    forget();
    SetLastError(ERROR_CANTWRITE);
    return 0;
  }
  // Whatever ends the job below first gives its row an end.
  struct LockGuard {
    DWORD id;
    int* fd;
    ~LockGuard() {
      if (*fd >= 0) ReleaseJobLock(id, *fd);
    }
  } guard{id, &ownerLock};
  {
    std::lock_guard lock(g_jobsMutex);
    g_jobs[printer].id = id;
  }
  DWORD error = ERROR_CANTOPEN;
  bool toPort = false;
  std::shared_ptr<JobSink> sink = OpenJobTarget(printer, id, *name, doc, &toPort, &error, reason);
  if (!sink) {
    forget();
    SetJobPort(id, nullptr);
    if (reason->empty()) *reason = "the printer's port could not be opened";
    SetLastError(error);
    SetStatus(id, error == ERROR_PRINT_CANCELLED ? JOB_STATUS_DELETED : JOB_STATUS_ERROR, 0, *reason);
    return 0;
  }
  SetStatus(id, JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING, 0);
  // Running: not ended yet.
  store->Write([&] {
    Statement up(store->db(), "UPDATE job_extra SET ended = 0 WHERE id = ?");
    up.Bind(1, id);
    return up.Step() == SQLITE_DONE;
  });
  std::lock_guard lock(g_jobsMutex);
  RunningJob& job = g_jobs[printer];
  job.sink = std::move(sink);
  job.toPort = toPort;
  job.ownerLock = ownerLock;
  ownerLock = -1;
  return id;
}

bool JobGoesToPort(DWORD id) {
  std::lock_guard lock(g_jobsMutex);
  for (const auto& [handle, job] : g_jobs) {
    if (job.id == id && job.sink) return job.toPort;
  }
  return false;
}

bool JobPortFailed(HANDLE printer) {
  std::lock_guard lock(g_jobsMutex);
  auto it = g_jobs.find(printer);
  return it != g_jobs.end() && !it->second.portProblem.empty();
}

}  // namespace plat

DWORD StartDocPrinterW(HANDLE printer, DWORD level, BYTE* docInfo) {
  const auto* doc = reinterpret_cast<const DOC_INFO_1W*>(docInfo);
  if (level != 1 || !doc) {
    SetLastError(plat::PrinterNameOf(printer) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  std::string reason;
  return plat::StartPrintJob(printer, *doc, &reason);
}

BOOL EndDocPrinter(HANDLE printer) { return EndJob(printer, true); }

BOOL AbortPrinter(HANDLE printer) { return EndJob(printer, false); }

BOOL WritePrinter(HANDLE printer, const void* buf, DWORD cb, DWORD* written) {
  if (written) *written = 0;
  if (!written || (!buf && cb)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The sink may block (a port); other jobs go on meanwhile.
  std::shared_ptr<plat::JobSink> sink;
  plat::WritePrinterHook hook;
  DWORD take = cb;
  DWORD runningId = 0, writingJob = 0;
  unsigned hookCall = 0;
  {
    std::lock_guard lock(g_jobsMutex);
    auto it = g_jobs.find(printer);
    if (it != g_jobs.end() && it->second.sink) runningId = it->second.id;
  }
  // The store is read without the jobs lock: a store transaction that
  // closes a printer takes the jobs lock under the store's.
  bool deleting = runningId && (StoredStatus(runningId) & JOB_STATUS_DELETING);
  {
    std::lock_guard lock(g_jobsMutex);
    auto it = g_jobs.find(printer);
    if (it == g_jobs.end() || !it->second.sink) {
      SetLastError(ERROR_SPL_NO_STARTDOC);
      return FALSE;
    }
    RunningJob& job = it->second;
    // A job whose port failed stops as a cancelled one rather than retry
    // every page on a dead port; it still ends in error with the port's
    // reason.
    if ((deleting && job.id == runningId) || !job.portProblem.empty()) {
      job.failed = true;
      SetLastError(ERROR_PRINT_CANCELLED);
      return FALSE;
    }
    ++job.calls;
    hook = g_writeHook;
    writingJob = job.id;
    hookCall = job.calls;
    sink = job.sink;
  }
  // The hook runs without the jobs lock: it may call the spooler back.
  if (hook) {
    long answer = hook(writingJob, hookCall, cb);
    if (answer < 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    take = static_cast<DWORD>(std::min<long>(answer, static_cast<long>(cb)));
  }
  const auto* p = static_cast<const BYTE*>(buf);
  DWORD done = 0, error = ERROR_SUCCESS;
  while (done < take) {
    long n = sink->Write(p + done, take - done, &error);
    if (n <= 0) {
      if (n == 0) error = ERROR_WRITE_FAULT;
      break;
    }
    done += static_cast<DWORD>(n);
  }
  DWORD jobId = 0, failedJob = 0;
  unsigned long long size = 0;
  std::string portProblem;
  std::shared_ptr<plat::JobSink> port = error != ERROR_SUCCESS ? plat::JobPort(writingJob) : nullptr;
  {
    std::lock_guard lock(g_jobsMutex);
    auto it = g_jobs.find(printer);
    if (it != g_jobs.end()) {
      RunningJob& job = it->second;
      job.size += done;
      if (error != ERROR_SUCCESS) job.failed = true;
      // Failures above a port (a monitor refusing a cancelled job) leave the
      // port's sink without a reason; a sink that is the port always failed.
      if (port && job.id == writingJob && job.portProblem.empty()) {
        std::string why = port->Problem();
        if (!why.empty() || port == job.sink) {
          job.portProblem = portProblem = why.empty() ? "the printer's port failed" : why;
          failedJob = job.id;
        }
      }
      // Other processes see the size grow, a few times a second at most.
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::int64_t ms = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
      if (it->second.sizeShownMs < 0 || ms - it->second.sizeShownMs >= 500) {
        it->second.sizeShownMs = ms;
        jobId = it->second.id;
        size = it->second.size;
      }
    }
  }
  // The job's record tells every process why.
  if (!portProblem.empty()) plat::SetJobProblem(failedJob, portProblem);
  if (jobId) {
    if (plat::Store* store = plat::Store::Get()) {
      store->Write([&] {
        plat::Statement up(store->db(), "UPDATE jobs SET size = ? WHERE id = ?");
        up.Bind(1, static_cast<std::int64_t>(size)).Bind(2, jobId);
        return up.Step() == SQLITE_DONE;
      });
    }
  }
  *written = done;
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, BYTE* buf, DWORD cb, DWORD* needed) {
  auto name = plat::PrinterNameOf(printer);
  plat::Store* store = plat::Store::Get();
  if (!name || !store) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (level != 1 || !needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string printerName, document, user, machine, datatype;
  DWORD status = 0, pages = 0;
  std::int64_t submitted = 0;
  {
    std::lock_guard lock(store->mutex());
    plat::Statement q(store->db(),
                      "SELECT printer, document, user, machine, datatype, status, submitted, "
                      "(SELECT pages FROM job_extra WHERE job_extra.id = jobs.id) FROM jobs "
                      "WHERE id = ? AND printer = ?");
    q.Bind(1, jobId).Bind(2, *name);
    if (q.Step() != SQLITE_ROW) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    printerName = q.Text(0);
    document = q.Text(1);
    user = q.Text(2);
    machine = q.Text(3);
    datatype = q.Text(4);
    status = static_cast<DWORD>(q.Int(5));
    submitted = q.Int(6);
    pages = static_cast<DWORD>(q.Int(7));
  }
  status = EndAbandoned(jobId, status);
  using P = plat::InfoPacker;
  *needed = static_cast<DWORD>(sizeof(JOB_INFO_1W) + P::Bytes(printerName) + P::Bytes(machine) +
                               P::Bytes(user) + P::Bytes(document) + P::Bytes(datatype));
  if (!buf || cb < *needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* info = reinterpret_cast<JOB_INFO_1W*>(buf);
  *info = JOB_INFO_1W{};
  P packer(buf, *needed);
  info->JobId = jobId;
  info->pPrinterName = packer.Put(printerName);
  info->pMachineName = packer.Put(machine);
  info->pUserName = packer.Put(user);
  info->pDocument = packer.Put(document);
  info->pDatatype = packer.Put(datatype);
  info->Status = status;
  info->Priority = 1;
  info->TotalPages = pages;
  time_t t = static_cast<time_t>(submitted);
  tm utc{};
  gmtime_r(&t, &utc);
  info->Submitted = SYSTEMTIME{static_cast<WORD>(utc.tm_year + 1900), static_cast<WORD>(utc.tm_mon + 1),
                               static_cast<WORD>(utc.tm_wday), static_cast<WORD>(utc.tm_mday),
                               static_cast<WORD>(utc.tm_hour), static_cast<WORD>(utc.tm_min),
                               static_cast<WORD>(utc.tm_sec), 0};
  return TRUE;
}

BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, BYTE* info, DWORD command) {
  auto name = plat::PrinterNameOf(printer);
  plat::Store* store = plat::Store::Get();
  if (!name || !store) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (level == 1 && info && command == 0) {
    // The job's status text, which a producer sets when the job failed.
    const JOB_INFO_1W* job = reinterpret_cast<const JOB_INFO_1W*>(info);
    auto record = plat::FindJob(jobId);
    if (!record || record->printer != *name || record->ended || !job->pStatus) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!plat::SetJobProblem(jobId, plat::ToUtf8(job->pStatus))) {
      SetLastError(ERROR_CANTWRITE);
      return FALSE;
    }
    return TRUE;
  }
  if (level != 0 || info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD set = 0, clear = 0;
  switch (command) {
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE: set = JOB_STATUS_DELETING; break;
    case JOB_CONTROL_PAUSE: set = JOB_STATUS_PAUSED; break;
    case JOB_CONTROL_RESUME: clear = JOB_STATUS_PAUSED; break;
    case JOB_CONTROL_RESTART: set = JOB_STATUS_RESTART; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  // A job handed whole to its port is the printer's: it cannot be
  // cancelled any more (it may already be printing).
  const DWORD needed = (set & JOB_STATUS_DELETING) ? JOB_STATUS_SPOOLING : 0;
  bool found = false;
  bool ok = store->Write([&] {
    plat::Statement up(store->db(),
                       "UPDATE jobs SET status = (status | ?) & ~? WHERE id = ? AND printer = ? AND (status & ?) = 0 "
                       "AND (status & ?) = ?");
    up.Bind(1, set).Bind(2, clear).Bind(3, jobId).Bind(4, *name).Bind(5, plat::kEndedJobStatus);
    up.Bind(6, needed).Bind(7, needed);
    if (up.Step() != SQLITE_DONE) return false;
    found = sqlite3_changes(store->db()) == 1;
    return true;
  });
  if (!ok) {
    SetLastError(ERROR_CANTWRITE);
    return FALSE;
  }
  if (!found) {
    DWORD now = StoredStatus(jobId);
    SetLastError(needed && now && !(now & (plat::kEndedJobStatus | JOB_STATUS_SPOOLING)) ? ERROR_BUSY
                                                                                           : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A job that is not running any more in any process (its producer went
  // away) ends here; a running one ends at its next write.
  if (set & JOB_STATUS_DELETING) EndAbandoned(jobId, StoredStatus(jobId));
  return TRUE;
}

namespace {

std::vector<plat::JobRecord> QueryJobs(std::string_view printer) {
  using plat::JobRecord, plat::Store, plat::Statement;
  std::vector<JobRecord> out;
  Store* store = Store::Get();
  if (!store) return out;
  std::lock_guard lock(store->mutex());
  Statement q(store->db(),
              "SELECT j.id, j.printer, j.document, j.user, j.machine, j.status, j.size, j.submitted, "
              "IFNULL(e.pages, 0), IFNULL(e.ended, 0), IFNULL(e.problem, '') "
              "FROM jobs j LEFT JOIN job_extra e ON e.id = j.id WHERE ? = '' OR j.printer = ? ORDER BY j.id");
  std::string p(printer);
  q.Bind(1, p).Bind(2, p);
  while (q.Step() == SQLITE_ROW) {
    JobRecord r;
    r.id = static_cast<DWORD>(q.Int(0));
    r.printer = q.Text(1);
    r.document = q.Text(2);
    r.user = q.Text(3);
    r.machine = q.Text(4);
    r.status = static_cast<DWORD>(q.Int(5));
    r.size = static_cast<unsigned long long>(q.Int(6));
    r.submitted = q.Int(7);
    r.pages = static_cast<DWORD>(q.Int(8));
    r.ended = q.Int(9);
    r.problem = q.Text(10);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

namespace plat {

std::vector<JobRecord> ListJobs(std::string_view printer) {
  std::vector<JobRecord> out = QueryJobs(printer);
  bool ended = false;
  for (const JobRecord& r : out) {
    if (!(r.status & plat::kEndedJobStatus) && EndAbandoned(r.id, r.status) != r.status) ended = true;
  }
  return ended ? QueryJobs(printer) : out;
}

unsigned long long JobBytesWritten(DWORD id) {
  std::lock_guard lock(g_jobsMutex);
  for (const auto& [printer, job] : g_jobs) {
    if (job.id == id) return job.size;
  }
  return 0;
}

std::optional<JobRecord> FindJob(DWORD id) {
  for (JobRecord& r : ListJobs()) {
    if (r.id == id) return std::move(r);
  }
  return std::nullopt;
}

bool SetJobPages(DWORD id, DWORD pages) {
  Store* store = Store::Get();
  if (!store) return false;
  return store->Write([&] {
    Statement up(store->db(), "UPDATE job_extra SET pages = ? WHERE id = ?");
    up.Bind(1, pages).Bind(2, id);
    return up.Step() == SQLITE_DONE;
  });
}

bool SetJobProblem(DWORD id, std::string_view problem) {
  Store* store = Store::Get();
  if (!store) return false;
  return store->Write([&] {
    Statement up(store->db(), "UPDATE job_extra SET problem = ? WHERE id = ?");
    up.Bind(1, std::string(problem)).Bind(2, id);
    return up.Step() == SQLITE_DONE;
  });
}

std::string JobStatusText(DWORD status) {
  if (status & JOB_STATUS_DELETED) return "cancelled";
  if (status & JOB_STATUS_ERROR) return "error";
  if (status & JOB_STATUS_PRINTED) return "printed";
  if (status & JOB_STATUS_DELETING) return "cancelling";
  if (status & JOB_STATUS_PAUSED) return "paused";
  if (status & JOB_STATUS_BLOCKED_DEVQ) return "waiting for the printer";
  if (status & JOB_STATUS_PRINTING) return "printing";
  if (status & JOB_STATUS_SPOOLING) return "spooling";
  return "pending";
}

}  // namespace plat

BOOL EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, DWORD* pcWritten) {
  return WritePrinter(hPrinter, pBuf, cbBuf, pcWritten);
}
