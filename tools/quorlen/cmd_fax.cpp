// quorlen fax: a stand-in for the fax front end, which is no part of the
// driver set. `send` writes what the front end writes (the sender data and
// the cover labels in the fax string file, the cover message file, the
// number) and prints the document on a fax printer with its cover page or
// sender header; `cancel` stops a running fax as the front end does,
// through the printer's "FaxCancel" value.
#include <printhost/printhost.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <plat/codepage.h>
#include <plat/jobs.h>
#include <support/feature.h>
#include <support/misc.h>
#include <win/winspool.h>

#include "cli.h"

namespace {

constexpr size_t kMaxMessageBytes = 1 << 20;

// The cover page's labels and the words of the message's first lines, in
// the user's language (the front end writes them so).
struct Words {
  const char* fax;
  const char* from;
  const char* company;
  const char* department;
  const char* phone;
  const char* message;
  const char* to;
  const char* subject;
  const char* date;
};

constexpr Words kEnglish = {"FAX", "From:", "Firm:", "Dept.:", "Phone:", "Message:", "To:", "Subject:", "Date:"};
constexpr Words kChinese = {"传真", "发件人:", "公司:", "部门:", "电话:", "留言:", "收件人:", "主题:", "日期:"};

// The language of messages, as the C library picks it.
const Words& UserWords() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    return std::string_view(v).substr(0, 2) == "zh" ? kChinese : kEnglish;
  }
  return kEnglish;
}

// Digits, blanks and the signs people write in fax numbers.
bool IsFaxNumber(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  bool digit = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (std::string_view(" +-()*#").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return digit;
}

bool WriteValue(LPCWSTR section, const char* key, const std::string& value, LPCWSTR path) {
  return MISC_WriteProfileString(section, cli::Wide(key).c_str(), cli::Wide(value).c_str(), path) != FALSE;
}

// A text of the fax string file holds 259 characters and no line break.
std::string OneLine(std::string_view s) {
  std::string out;
  for (char c : s) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

// The lines of the cover message file: who it is for, the subject and the
// date, then the message.
std::u16string MessageText(const cli::Args& args, const Words& w, const std::string& message) {
  std::string to = args.Option("--to").value_or("");
  if (auto name = args.Option("--to-name")) to = OneLine(*name) + " (" + to + ")";
  std::string text = std::string(w.to) + " " + to + "\r\n";
  if (auto subject = args.Option("--subject")) text += std::string(w.subject) + " " + OneLine(*subject) + "\r\n";
  char date[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
  text += std::string(w.date) + " " + date + "\r\n";
  std::string line;
  for (size_t i = 0; i <= message.size(); ++i) {
    if (i == message.size() || message[i] == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (i < message.size() || !line.empty()) text += "\r\n" + line;
      line.clear();
    } else {
      line += message[i];
    }
  }
  return plat::FromUtf8(text);
}

// Writes the cover message file: UTF-16 little-endian after its byte-order
// mark, lines ended by CR LF.
std::optional<std::string> WriteMessageFile(const std::u16string& text) {
  WCHAR path[MAX_PATH];
  if (!FAX_GetPathName(path, FAX_COVER_FILE)) return "the shared documents folder is not known";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return cli::WriteOutput(cli::Narrow(path), bytes.data(), bytes.size());
}

// The sender data and labels in the fax string file; values not given stay
// as the file has them.
std::optional<std::string> WriteStrings(const cli::Args& args, const Words& w) {
  WCHAR path[MAX_PATH];
  if (!FAX_GetPathName(path, FAX_STRING_FILE)) return "the shared documents folder is not known";
  if (MISC_CheckUniFile(path) != 1 && !MISC_CreateUniFile(path)) return "the fax string file cannot be written";
  const std::pair<const char*, const char*> sender[] = {
      {"--from-name", "Name"}, {"--from-company", "Com"}, {"--from-department", "Dep"},
      {"--from-phone", "Tel"}, {"--from-fax", "FaxNum"}};
  bool ok = true;
  for (const auto& [option, key] : sender) {
    if (auto v = args.Option(option)) ok = ok && WriteValue(u"SenderInformation", key, OneLine(*v), path);
  }
  const std::pair<const char*, const char*> labels[] = {{"FAX", w.fax}, {"FROM", w.from}, {"COM", w.company},
                                                        {"DEP", w.department}, {"TEL", w.phone},
                                                        {"MESG", w.message}};
  for (const auto& [key, label] : labels) ok = ok && WriteValue(u"SMTextOut", key, label, path);
  if (!ok) return "the fax string file cannot be written";
  return std::nullopt;
}

bool IsFaxPrinter(const std::string& name) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(cli::Wide(name).c_str(), &h, nullptr)) return false;
  bool fax = (MISC_GetPrinterDataDWORD(h, u"DriverFeature", 0) & DF_FAX) != 0;
  ClosePrinter(h);
  return fax;
}

int CmdFaxSend(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one document to fax");
  auto printer = args.Option("--printer");
  if (!printer || printer->empty()) return args.Usage("--printer is needed");
  auto to = args.Option("--to");
  if (!to) return args.Usage("--to is needed");
  if (!IsFaxNumber(*to)) return args.Usage("\"" + *to + "\" is not a fax number");
  if (args.Flag("--cover") && args.Flag("--header")) return args.Usage("--cover or --header, not both");
  if (args.Option("--message") && args.Option("--message-file")) {
    return args.Usage("--message or --message-file, not both");
  }
  if (!IsFaxPrinter(*printer)) return cli::Refuse("\"" + *printer + "\" is no fax printer");
  std::string message = args.Option("--message").value_or("");
  if (auto file = args.Option("--message-file")) {
    std::string why;
    auto bytes = cli::ReadFileBytes(*file, kMaxMessageBytes, &why);
    if (!bytes) return cli::Refuse(why);
    message.assign(bytes->begin(), bytes->end());
  }

  printhost::Request request;
  request.documents = {args.positional[0]};
  request.printer = *printer;
  request.jobOptions = args.All("--option");
  request.fields = {"Faxdpi=600"};
  if (args.Flag("--cover")) request.fields.push_back("enableCoverPage=1");
  if (args.Flag("--header")) request.fields.push_back("enableCoverPage=2");
  printhost::Job job;
  std::string reason;
  int rc = printhost::Prepare(request, &job, &reason);
  if (rc == printhost::kUsage) return args.Usage(reason);
  if (rc != printhost::kOk) return cli::Refuse(reason);

  const Words& words = UserWords();
  if (auto failed = WriteStrings(args, words)) return cli::Refuse(*failed);
  if (auto failed = WriteMessageFile(MessageText(args, words, message))) return cli::Refuse(*failed);
  HANDLE h = nullptr;
  if (OpenPrinterW(cli::Wide(*printer).c_str(), &h, nullptr)) {
    std::u16string number = cli::Wide(*to);
    SetPrinterDataW(h, u"FaxNumber", REG_SZ, reinterpret_cast<const BYTE*>(number.c_str()),
                    static_cast<DWORD>((number.size() + 1) * sizeof(char16_t)));
    ClosePrinter(h);
  }

  if (!printhost::StartJob(&job, &reason)) return cli::Refuse(reason);
  std::printf("job = %lu\n", static_cast<unsigned long>(job.id));
  std::fflush(stdout);
  rc = printhost::RunJob(&job, &reason);
  if (rc != printhost::kOk) {
    std::string ignored;
    printhost::EndJob(&job, false, &ignored);
    return cli::Refuse(reason);
  }
  if (!printhost::EndJob(&job, true, &reason)) return cli::Refuse(reason);
  return cli::kOk;
}

int CmdFaxCancel(const cli::Args& args) {
  if (args.positional.size() != 1) return args.Usage("one job id is needed");
  auto id = cli::Number(args.positional[0], 1, 0x7FFFFFFF);
  if (!id) return args.Usage("\"" + args.positional[0] + "\" is not a job id");
  auto job = plat::FindJob(static_cast<DWORD>(*id));
  if (!job) return cli::Refuse("no job " + args.positional[0]);
  if (job->ended) return cli::Refuse("job " + args.positional[0] + " has ended (" + plat::JobStatusText(job->status) + ")");
  if (!IsFaxPrinter(job->printer)) return cli::Refuse("job " + args.positional[0] + " is no fax");
  HANDLE h = nullptr;
  if (!OpenPrinterW(cli::Wide(job->printer).c_str(), &h, nullptr)) {
    return cli::Refuse("no printer \"" + job->printer + "\"");
  }
  // The driver's cancel test reads it as a number; it sets it back to "0".
  DWORD one = 1;
  DWORD rc = SetPrinterDataW(h, u"FaxCancel", REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  ClosePrinter(h);
  if (rc != ERROR_SUCCESS) return cli::Refuse("job " + args.positional[0] + " cannot be cancelled");
  return cli::kOk;
}

}  // namespace

QUORLEN_COMMAND(fax, {"fax", "fax documents on a fax printer (a stand-in for the fax front end)",
                      {{"send",
                        "DOCUMENT --printer NAME --to NUMBER [--to-name N] [--from-name N] [--from-company C] "
                        "[--from-department D] [--from-phone P] [--from-fax F] [--subject S] "
                        "[--message TEXT|--message-file FILE] [--cover|--header] [-o NAME=VALUE]...",
                        "fax a document with a cover page (--cover) or the sender's name on every page "
                        "(--header); the sender's values not given stay as the fax string file has them",
                        {{"printer", true}, {"to", true}, {"to-name", true}, {"from-name", true},
                         {"from-company", true}, {"from-department", true}, {"from-phone", true},
                         {"from-fax", true}, {"subject", true}, {"message", true}, {"message-file", true},
                         {"cover", false}, {"header", false}, {"option", true, 'o'}},
                        CmdFaxSend},
                       {"cancel", "JOB", "cancel a running fax as the fax front end does", {}, CmdFaxCancel}}});
