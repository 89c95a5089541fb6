// The print host: from a request to a running spooler job and its end. The
// part that drives the rendering driver page by page is in run.cpp.
#include <printhost/printhost.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>

#include <engineapp/driver.h>
#include <install/install.h>
#include <plat/codepage.h>
#include <plat/device_uri.h>
#include <plat/jobs.h>
#include <settings/devmode.h>
#include <win/winspool.h>

namespace printhost {
namespace {

constexpr size_t kMaxDevmodeFile = 1 << 20;
constexpr long kMaxCopies = 999;

// "/tmp/a.pdf" gives "a.pdf". A path ending in a slash would give an empty name, so the whole path
// is returned instead.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return base.empty() ? path : base;
}

// The first GetPrinterW call only asks for the size, the second fills the buffer. pPortName points
// into that buffer, so it is converted before the buffer goes. Empty when the printer cannot be
// queried or names no port.
std::string PortOf(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  return info->pPortName ? plat::ToUtf8(info->pPortName) : std::string();
}

// The job's settings as the printer's document sheet would allow them: kOk;
// kUsage when the interface library beside the driver refuses a setting
// whose control the sheet would disable (with the sheet's reason); kRefused
// when the library or the printer cannot be read, since then nothing can
// vouch for the options.
int CheckAgainstSheet(HANDLE printer, const std::vector<BYTE>& record, std::string* reason) {
  std::string path = engineapp::DriverPath();
  path = path.substr(0, path.rfind('/') + 1) + "libsetui.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The library's UI_CheckSettingConflicts: 1 allowed, 0 a conflict, -1 no printer.
  using CheckFn = LONG (*)(HANDLE, const DEVMODEW*, char*, DWORD);
  auto check = library ? reinterpret_cast<CheckFn>(dlsym(library, "UI_CheckSettingConflicts")) : nullptr;
  char why[512] = "";
  int rc = kRefused;
  if (!check) {
    *reason = "cannot load the interface library \"" + path + "\" to check the options";
  } else if (LONG answer = check(printer, reinterpret_cast<const DEVMODEW*>(record.data()), why, sizeof why);
             answer == 1) {
    rc = kOk;
  } else {
    *reason = answer == 0 ? std::string("the options conflict: ") + why : std::string(why);
    if (answer == 0) rc = kUsage;
  }
  if (library) dlclose(library);
  return rc;
}

}  // namespace

Job::~Job() {
  if (handle) {
    std::string ignored;
    EndJob(this, false, &ignored);
  }
}

// "1-3,5,8-" gives {1,3}, {5,5} and {8,0}. Ranges may come in any order or overlap, but "3-1",
// page 0, an empty text and a trailing comma are refused. After a failure out may still hold the
// ranges read before it.
bool ParsePageRanges(const std::string& text, std::vector<PageRange>* out, std::string* reason) {
  out->clear();
  size_t i = 0;
  // Reading stops once n passes 1000000, so n cannot exceed 10000009 and fits an int; the range
  // test then refuses it. Requiring i to have moved refuses a missing number.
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

// Both conditions must hold: ranges 1-3 with kOdd select pages 1 and 3. RunJob passes the page's
// number within its own document, so ranges and parity start afresh with each document.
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
  if (!OpenPrinterW(reinterpret_cast<LPCWSTR>(wname.c_str()), &h, nullptr)) {
    *reason = "no printer \"" + job->printer + "\"";
    return kRefused;
  }
  printdoc::PrinterCapabilities caps = printdoc::ReadPrinterCapabilities(h);
  for (const std::string& option : request.jobOptions) {
    if (!printdoc::ApplyJobOption(option, job->record.data(), job->record.size(), &job->host, reason, &caps)) {
      ClosePrinter(h);
      return kUsage;
    }
  }
  printdoc::ResolveBinding(job->host, job->record.data(), job->record.size());
  // Fields set by name below are the expert's own; the options are what
  // the sheet would have let a user choose.
  int checked = CheckAgainstSheet(h, job->record, reason);
  ClosePrinter(h);
  if (checked != kOk) return checked;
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
  // The driver's check of the record would print a copy count beyond the
  // printer's as one copy.
  printdoc::RecordView view{job->record.data(), job->record.size(), nullptr};
  for (const char* field : {"dmCopies", "Copies"}) {
    if (long copies = view.Number(field); copies > kMaxCopies) {
      *reason = std::string(field) + "=" + std::to_string(copies) + " is more copies than the printer makes (1.." +
                std::to_string(kMaxCopies) + ")";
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
  job->maxPages = request.maxPages;
  return kOk;
}

bool StartJob(Job* job, std::string* reason) {
  std::u16string wname = plat::FromUtf8(job->printer);
  if (!OpenPrinterW(reinterpret_cast<LPCWSTR>(wname.c_str()), &job->handle, nullptr)) {
    job->handle = nullptr;
    *reason = "no printer \"" + job->printer + "\"";
    return false;
  }
  // A job for the printer's port needs a port the spooler can send to; one
  // of no such kind would only fill the spooler's own job file.
  if (job->output.empty() && plat::PortDeviceUri(plat::FromUtf8(PortOf(job->handle))).empty()) {
    *reason = "the port of \"" + job->printer + "\" is of no kind this host can send to";
    ClosePrinter(job->handle);
    job->handle = nullptr;
    return false;
  }
  std::u16string docName = plat::FromUtf8(job->name);
  std::u16string output = plat::FromUtf8(job->output);
  std::u16string datatype = u"RAW";
  DOC_INFO_1W doc{reinterpret_cast<LPWSTR>(docName.data()), output.empty() ? nullptr : output.data(),
                  reinterpret_cast<LPWSTR>(datatype.data())};
  job->id = plat::StartPrintJob(job->handle, doc, reason);
  if (!job->id) {
    if (reason->empty()) *reason = "the spooler refused the job";
    ClosePrinter(job->handle);
    job->handle = nullptr;
    return false;
  }
  return true;
}

bool EndJob(Job* job, bool keep, std::string* reason) {
  if (!job->handle) return true;
  // A job that is not kept ends well unless its port failed: the spooler
  // then ends it in error all the same.
  bool ok = keep ? EndDocPrinter(job->handle) != FALSE
                 : AbortPrinter(job->handle) != FALSE || GetLastError() != ERROR_WRITE_FAULT;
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
