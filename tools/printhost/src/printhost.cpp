// The print host: from a request to a running spooler job and its end. The
// part that drives the rendering driver page by page is in run.cpp.
#include <printhost/printhost.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include <install/install.h>
#include <plat/codepage.h>
#include <plat/device_uri.h>
#include <plat/engine.h>
#include <plat/jobs.h>
#include <plat/jobsink.h>
#include <plat/portsink.h>
#include <settings/devmode.h>
#include <win/winspool.h>

namespace printhost {
namespace {

constexpr size_t kMaxDevmodeFile = 1 << 20;

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return base.empty() ? path : base;
}

// --output (an absolute path): a regular file is written under a temporary name and renamed
// over the target only when the whole job is in it; a FIFO or device is
// written as it comes.
class OutputSink : public plat::JobSink {
 public:
  static std::unique_ptr<plat::JobSink> Open(const std::string& path, std::string* reason) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      DWORD error = 0;
      plat::DeviceUri fifo;
      fifo.path = path;
      return plat::OpenPortSink(plat::FormatDeviceUri(fifo), plat::PortJob{}, &error, reason);
    }
    std::string temp = path + ".partXXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
      *reason = "cannot write \"" + path + "\": " + std::strerror(errno);
      return nullptr;
    }
    fchmod(fd, 0644);
    return std::unique_ptr<plat::JobSink>(new OutputSink(fd, temp, path));
  }
  ~OutputSink() override {
    if (fd_ >= 0) {
      close(fd_);
      unlink(temp_.c_str());
    }
  }
  long Write(const BYTE* data, DWORD size, DWORD* error) override {
    for (;;) {
      ssize_t n = write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0 || size == 0) return static_cast<long>(n);
      problem_ = "cannot write \"" + path_ + "\": " + std::strerror(n < 0 ? errno : EIO);
      *error = errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
      return -1;
    }
  }
  bool Finish(bool keep) override {
    bool ok = !keep || fsync(fd_) == 0;
    if (close(fd_) != 0) ok = false;
    fd_ = -1;
    if (keep && ok && rename(temp_.c_str(), path_.c_str()) != 0) ok = false;
    if (!keep || !ok) unlink(temp_.c_str());
    if (keep && !ok && problem_.empty()) problem_ = "cannot complete \"" + path_ + "\": " + std::strerror(errno);
    return ok;
  }
  std::string Problem() const override { return problem_; }

 private:
  OutputSink(int fd, std::string temp, std::string path) : fd_(fd), temp_(std::move(temp)), path_(std::move(path)) {}
  int fd_;
  std::string temp_, path_;
  std::string problem_;
};

// The job's sink as the spooler sees it: every write goes through, and the
// first one that fails records the port's reason on the job and aborts the
// running engine device, so the driver stops at its next cancel check.
class WatchedSink : public plat::JobSink {
 public:
  WatchedSink(std::unique_ptr<plat::JobSink> inner, DWORD id, std::shared_ptr<PortWatch> watch)
      : inner_(std::move(inner)), id_(id), watch_(std::move(watch)) {}
  long Write(const BYTE* data, DWORD size, DWORD* error) override {
    if (watch_->failed) {
      // The job cannot go on: the driver stops as for a cancelled job
      // instead of retrying; the job still ends in error with the port's
      // reason.
      *error = ERROR_PRINT_CANCELLED;
      return -1;
    }
    long n = inner_->Write(data, size, error);
    if (n < 0) {
      std::string why = inner_->Problem();
      plat::SetJobProblem(id_, why.empty() ? "the printer's port failed" : why);
      watch_->failed = true;
      if (HDEV engine = watch_->engine.load()) plat::EngSetAbort(engine, true);
    }
    return n;
  }
  bool Finish(bool keep) override {
    if (!watch_->failed) return inner_->Finish(keep);
    inner_->Finish(false);  // never a partial job passed for whole
    return false;
  }
  std::string Problem() const override { return inner_->Problem(); }
  bool IsPort() const override { return inner_->IsPort(); }
  long Read(BYTE* data, DWORD size, DWORD* error) override { return inner_->Read(data, size, error); }

 private:
  std::unique_ptr<plat::JobSink> inner_;
  DWORD id_;
  std::shared_ptr<PortWatch> watch_;
};

std::string PortOf(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  return info->pPortName ? plat::ToUtf8(info->pPortName) : std::string();
}

std::string UserName() {
  const char* u = getenv("USER");
  return u && *u ? u : "user";
}

std::string HostName() {
  char host[256] = {};
  return gethostname(host, sizeof host - 1) == 0 && host[0] ? host : "localhost";
}

}  // namespace

Job::~Job() {
  if (handle) {
    std::string ignored;
    EndJob(this, false, &ignored);
  }
}

bool ParsePageRanges(const std::string& text, std::vector<PageRange>* out, std::string* reason) {
  out->clear();
  size_t i = 0;
  auto number = [&](int* v) {
    size_t start = i;
    long n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n <= 1000000) n = n * 10 + (text[i++] - '0');
    *v = static_cast<int>(n);
    return i > start && n >= 1 && n <= 1000000;
  };
  while (i < text.size()) {
    PageRange r;
    if (!number(&r.first)) break;
    r.last = r.first;
    if (i < text.size() && text[i] == '-') {
      ++i;
      if (i == text.size() || text[i] == ',') r.last = 0;
      else if (!number(&r.last) || r.last < r.first) break;
    }
    out->push_back(r);
    if (i == text.size()) return true;
    if (text[i++] != ',' || i == text.size()) break;
  }
  *reason = "--pages " + text + " is not a list of pages such as 1-3,5,8-";
  return false;
}

bool PageSelected(int n, const std::vector<PageRange>& ranges, printdoc::HostOptions::PageSet set) {
  if (set == printdoc::HostOptions::kOdd && n % 2 == 0) return false;
  if (set == printdoc::HostOptions::kEven && n % 2 == 1) return false;
  if (ranges.empty()) return true;
  for (const PageRange& r : ranges) {
    if (n >= r.first && (r.last == 0 || n <= r.last)) return true;
  }
  return false;
}

int Prepare(const Request& request, Job* job, std::string* reason) {
  if (request.documents.empty()) {
    *reason = "no document to print";
    return kUsage;
  }
  if (!request.pages.empty() && !ParsePageRanges(request.pages, &job->ranges, reason)) return kUsage;
  // The printer: the one named, else the default.
  job->printer = request.printer;
  if (job->printer.empty()) {
    WCHAR name[256];
    DWORD size = 256;
    if (!GetDefaultPrinterW(name, &size)) {
      *reason = "no printer named and no default printer (quorlen printer default NAME)";
      return kRefused;
    }
    job->printer = plat::ToUtf8(name);
  }
  std::u16string wname = plat::FromUtf8(job->printer);
  HANDLE h = nullptr;
  if (!OpenPrinterW(reinterpret_cast<LPCWSTR>(wname.c_str()), &h, nullptr)) {
    *reason = "no printer \"" + job->printer + "\"";
    return kRefused;
  }
  ClosePrinter(h);
  // The settings record: a file given, or the printer's defaults.
  job->record.assign(DRIVER_DEVMODE_SIZE, 0);
  if (!request.devmodeFile.empty()) {
    std::ifstream in(request.devmodeFile, std::ios::binary);
    std::vector<BYTE> bytes;
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      bytes.insert(bytes.end(), buf, buf + in.gcount());
      if (bytes.size() > kMaxDevmodeFile) break;
    }
    if (!in.eof() || bytes.size() > kMaxDevmodeFile) {
      *reason = "cannot read the settings record \"" + request.devmodeFile + "\"";
      return kRefused;
    }
    DEVMODEW head{};
    if (bytes.size() < DM_PUBLIC_SIZE) {
      *reason = "\"" + request.devmodeFile + "\" is not a settings record";
      return kRefused;
    }
    std::memcpy(&head, bytes.data(), sizeof head);
    if (bytes.size() < static_cast<size_t>(head.dmSize) + head.dmDriverExtra) {
      *reason = "\"" + request.devmodeFile + "\" is shorter than its sizes say";
      return kRefused;
    }
    job->record = bytes;
    if (job->record.size() < DRIVER_DEVMODE_SIZE) job->record.resize(DRIVER_DEVMODE_SIZE, 0);
  } else {
    SetDefaultDevMode(reinterpret_cast<DriverDevmode*>(job->record.data()),
                      reinterpret_cast<LPCWSTR>(wname.c_str()), IsMetricCountry());
  }
  printdoc::PrinterCapabilities caps;
  if (OpenPrinterW(reinterpret_cast<LPCWSTR>(wname.c_str()), &h, nullptr)) {
    caps = printdoc::ReadPrinterCapabilities(h);
    ClosePrinter(h);
  }
  for (const std::string& option : request.jobOptions) {
    if (!printdoc::ApplyJobOption(option, job->record.data(), job->record.size(), &job->host, reason, &caps)) {
      return kUsage;
    }
  }
  printdoc::ResolveBinding(job->host, job->record.data(), job->record.size());
  for (const std::string& assignment : request.fields) {
    size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) {
      *reason = "\"" + assignment + "\" is not FIELD=VALUE";
      return kUsage;
    }
    char why[256];
    if (!DM_SetField(job->record.data(), job->record.size(), assignment.substr(0, eq).c_str(),
                     assignment.c_str() + eq + 1, why, sizeof why)) {
      *reason = why;
      return kUsage;
    }
  }
  // A relative name is in the working folder.
  job->output = request.output;
  if (!job->output.empty() && job->output[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
      *reason = "--output " + request.output + ": the working folder cannot be read";
      return kRefused;
    }
    job->output = std::string(cwd) + "/" + job->output;
  }
  if (!job->output.empty()) {
    std::string why = install::CheckFileTarget(job->output);
    if (!why.empty()) {
      *reason = "--output " + request.output + ": " + why;
      return kRefused;
    }
  }
  for (const std::string& path : request.documents) {
    std::string why;
    auto doc = printdoc::OpenDocument(path, &why);
    if (!doc) {
      *reason = "\"" + path + "\" " + why;
      return kRefused;
    }
    job->documents.push_back(std::move(doc));
    job->documentNames.push_back(path);
  }
  job->name = BaseName(request.documents.front());
  return kOk;
}

bool StartJob(Job* job, std::string* reason) {
  std::u16string wname = plat::FromUtf8(job->printer);
  if (!OpenPrinterW(reinterpret_cast<LPCWSTR>(wname.c_str()), &job->handle, nullptr)) {
    job->handle = nullptr;
    *reason = "no printer \"" + job->printer + "\"";
    return false;
  }
  std::string uri = job->output.empty() ? install::PortUri(plat::FromUtf8(PortOf(job->handle))) : std::string();
  if (job->output.empty() && uri.empty()) {
    *reason = "the port of \"" + job->printer + "\" is of no kind this host can send to";
    ClosePrinter(job->handle);
    job->handle = nullptr;
    return false;
  }
  std::string openProblem;
  std::string output = job->output, name = job->name;
  std::shared_ptr<PortWatch> watch = job->port;
  plat::SetJobSinkFactory([&openProblem, output, uri, name, watch](DWORD id, const std::string&, DWORD* error) {
    std::unique_ptr<plat::JobSink> sink;
    if (!output.empty()) {
      sink = OutputSink::Open(output, &openProblem);
      if (!sink) *error = ERROR_CANTWRITE;
    } else {
      sink = plat::OpenPortSink(uri, plat::PortJob{id, name, UserName(), HostName()}, error, &openProblem);
    }
    if (!sink) {
      plat::SetJobProblem(id, openProblem);
      return sink;
    }
    return std::unique_ptr<plat::JobSink>(new WatchedSink(std::move(sink), id, watch));
  }, output.empty());
  std::u16string docName = plat::FromUtf8(job->name);
  std::u16string datatype = u"RAW";
  DOC_INFO_1W doc{reinterpret_cast<LPWSTR>(docName.data()), nullptr, reinterpret_cast<LPWSTR>(datatype.data())};
  job->id = StartDocPrinterW(job->handle, 1, reinterpret_cast<BYTE*>(&doc));
  plat::SetJobSinkFactory(nullptr);
  if (!job->id) {
    *reason = openProblem.empty() ? "the spooler refused the job" : openProblem;
    ClosePrinter(job->handle);
    job->handle = nullptr;
    return false;
  }
  return true;
}

bool EndJob(Job* job, bool keep, std::string* reason) {
  if (!job->handle) return true;
  // A failed port makes a failed job, not a cancelled one.
  if (job->port->failed) keep = true;
  bool ok = keep ? EndDocPrinter(job->handle) != FALSE : (AbortPrinter(job->handle), true);
  if (!ok) {
    auto record = plat::FindJob(job->id);
    *reason = record && !record->problem.empty() ? record->problem
              : GetLastError() == ERROR_PRINT_CANCELLED ? std::string("the job was cancelled")
                                                        : std::string("the job's data could not be completed");
  }
  ClosePrinter(job->handle);
  job->handle = nullptr;
  return ok;
}

}  // namespace printhost
