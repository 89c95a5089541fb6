// The text pieces of the job stream: the PJL job header (every job option,
// in the printer's order), the 34-byte page header and the job trailers.
// Texts of the system are written in the ANSI code page. A header is built
// whole before anything is written, so a header that cannot be built never
// reaches the printer in part.
#include <render/output.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <settings/config.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winnls.h>
#include <win/winspool.h>

#include "output_internal.h"

namespace {

constexpr LPCWSTR kStart = u"PJL_WriteStartJobCmdType2";
constexpr LPCWSTR kClose = u"PJL_WriteCloseJobCmdType2";
constexpr DWORD kHeaderCap = 32768;  // far more than the longest header
constexpr DWORD kSecretChars = 260;  // stored-job and accounting texts: 259 bytes and the zero
// Milliseconds: PJL_WriteCloseJobCmdType2 cuts a longer "ECO Sleep" setting down to this.
constexpr DWORD kEcoSleepMax = 10000;

// A text built line by line into a fixed buffer; overflow is remembered.
class PjlText {
 public:
  // The buffer is the caller's and must outlive this object. It starts as an empty text, so it can
  // be read as a string before the first Add.
  PjlText(char* buf, DWORD cap) : buf_(buf), cap_(cap) {
    if (cap_) buf_[0] = 0;
  }
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // After one overflow later lines are dropped too, so a short line cannot slip in behind a
    // missing long one. Callers therefore need just one check at the end.
    if (overflow_) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf_ + len_, cap_ - len_, format, args);
    va_end(args);
    // vsnprintf returns the length the whole line needs without its zero, even when it was cut.
    // With cap 10 and 4 bytes used, a line of 5 fits beside the zero and a line of 6 is an
    // overflow.
    if (n < 0 || static_cast<DWORD>(n) >= cap_ - len_) {
      overflow_ = true;
      return;
    }
    len_ += static_cast<DWORD>(n);
  }
  // Without the terminating zero. An overflowed text reports 0, which the callers treat as a
  // failed build.
  DWORD Length() const { return overflow_ ? 0 : len_; }
  bool Overflow() const { return overflow_; }

 private:
  char* buf_;
  DWORD cap_;
  DWORD len_ = 0;
  bool overflow_ = false;
};

// An UTF-16 text in the ANSI code page into out (cap bytes with the zero).
// The length, or -1 when it does not fit or, when exact, a character has no
// equivalent in the code page (which would otherwise become "?").
int ToAnsi(LPCWSTR src, char* out, DWORD cap, bool exact) {
  out[0] = 0;
  // A missing or empty text is a valid empty result, not a failure, so the callers need no null
  // check of their own.
  if (!src || !src[0]) return 0;
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, src, -1, out, static_cast<int>(cap), nullptr,
                              exact ? &usedDefault : nullptr);
  // On failure just the first byte is cleared, which is enough for an empty string. Callers that
  // convert a password wipe the whole buffer themselves.
  if (n <= 0 || (exact && usedDefault)) {
    out[0] = 0;
    return -1;
  }
  // With a source length of -1 the count includes the terminating zero, which is taken off here.
  return n - 1;
}

// A line break or a quote inside a value would end the PJL line or the
// quoted value early and let the rest pass as commands: such bytes of
// descriptive texts are shown as "?" (quotes as an apostrophe).
void Defuse(char* s, bool quoted) {
  for (; *s; ++s) {
    // Read as unsigned, so that code page bytes from 0x80 up are not negative and do not count as
    // control characters.
    auto c = static_cast<unsigned char>(*s);
    if (c < 0x20 || c == 0x7F) *s = '?';
    else if (quoted && c == '"') *s = '\'';
  }
}

// Credentials and identifiers cannot be changed without changing what
// they mean: one that holds such a byte is refused instead.
bool Safe(const char* s) {
  // An empty text passes. Unlike in Defuse, the quote is refused here whether or not the value
  // will stand in quotes.
  for (; *s; ++s) {
    auto c = static_cast<unsigned char>(*s);
    if (c < 0x20 || c == 0x7F || c == '"') return false;
  }
  return true;
}

// An 8-bit text of a fixed field, which must end inside it.
bool FieldText(const char* field, size_t size, const char** out) {
  // Without a zero inside the field, the later %s would read on into whatever follows it in PDEV.
  // On success out points into the field itself; nothing is copied.
  if (!std::memchr(field, 0, size)) return false;
  *out = field;
  return true;
}

// A pay-print test code of the driver's configuration: printer data, else
// the driver settings; 20 printable ASCII characters.
bool TestCode(HANDLE printer, LPCWSTR name, char out[32]) {
  WCHAR text[MAX_PATH] = {};
  if (!MISC_GetPrinterDataString(printer, name, text, sizeof text) &&
      !MISC_GetStringFromDriverSetting(printer, name, text, sizeof text)) {
    return false;
  }
  int n = 0;
  for (; text[n]; ++n) {
    // A 21st character ends the loop with false, and the final test refuses fewer than 20, so
    // exactly 20 pass. A space is refused as well, since FAUTHCODE and ORDERNO are written without
    // quotes.
    if (n >= 20 || text[n] <= 0x20 || text[n] >= 0x7F || text[n] == u'"') return false;
    out[n] = static_cast<char>(text[n]);
  }
  out[n] = 0;
  return n == 20;
}

// The spooler's job information (level 1) of the job.
struct JobTexts {
  char user[512] = {};
  char machine[512] = {};
  WCHAR document[MAX_PATH + 1] = {};
  bool haveDocument = false;
};

// Leaves the empty defaults when there is no printer, no job or no answer from the spooler. The
// header is still built then, with empty comment lines.
void ReadJobTexts(const PDEV* pdev, JobTexts* t) {
  if (!pdev->hPrinter || !pdev->JobId) return;
  DWORD needed = 0;
  // The first call passes no buffer and is expected to fail; it is made for the size in needed.
  // The second call fills a buffer of that size.
  GetJobW(pdev->hPrinter, pdev->JobId, 1, nullptr, 0, &needed);
  if (!needed) return;
  std::vector<BYTE> buf(needed);
  if (!GetJobW(pdev->hPrinter, pdev->JobId, 1, buf.data(), needed, &needed)) return;
  const auto* info = reinterpret_cast<const JOB_INFO_1W*>(buf.data());
  // The strings of JOB_INFO_1W lie inside buf, so they are converted or copied before buf is freed
  // on return. These texts are descriptive: a character unknown to the code page is replaced, not
  // refused.
  if (ToAnsi(info->pUserName, t->user, sizeof t->user, false) < 0) t->user[0] = 0;
  if (ToAnsi(info->pMachineName, t->machine, sizeof t->machine, false) < 0) t->machine[0] = 0;
  if (info->pDocument) {
    // A longer name is cut to MAX_PATH characters and still gets its zero; the cut is not treated
    // as an error.
    StringCchCopyNW(t->document, MAX_PATH + 1, info->pDocument, MAX_PATH);
    t->haveDocument = true;
  }
}

// BIDICOMM: the printer's bidirectional attribute.
bool BidiEnabled(HANDLE printer) {
  if (!printer) return false;
  DWORD needed = 0;
  // Size first, then data, as in ReadJobTexts. When either step fails the header says
  // BIDICOMM=OFF.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return false;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return false;
  return (reinterpret_cast<const PRINTER_INFO_2W*>(buf.data())->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0;
}

const char* Orientation(const PDEV* pdev) {
  bool portrait;
  if (pdev->BookletMode) {
    portrait = false;
  } else {
    int o = pdev->FirstPageOri;
    // Two pages on a sheet turn the sheet: a portrait first page (1) gives LANDSCAPE and a
    // landscape one (2) gives PORTRAIT. Other values stay as they are and count as landscape.
    if (pdev->NUP == 2) o = o == 1 ? 2 : o == 2 ? 1 : o;
    portrait = o == 1;
  }
  // This comes last because it overrides both the booklet and the two-up result.
  if ((pdev->DriverFeature & DF_JBIG_OPTIONS) && !(pdev->PrinterFeature & PF_FAMILY2)) portrait = true;
  return portrait ? "PORTRAIT" : "LANDSCAPE";
}

// The job name: the stored job's identifier, or user and title joined.
bool JobName(const PDEV* pdev, const char* user, char* out, DWORD cap) {
  char name[kSecretChars];
  if (pdev->SecLevel) {
    // The stored job's identifier is converted exactly and refused when it does not fit the rules,
    // while the descriptive name below is repaired by Defuse.
    if (ToAnsi(pdev->SecID, name, sizeof name, true) < 0 || !Safe(name)) return false;
  } else {
    char u[15];
    StringCchCopyA(u, sizeof u, user);  // the first 14 bytes
    // User, colon and title together take at most 63 bytes. For the user "anna" keep is 58, and 4
    // + 1 + 58 = 63; a user cut to 14 bytes leaves 48 for the title.
    size_t keep = 62 - std::strlen(u);
    std::snprintf(name, sizeof name, "%s:%.*s", u, static_cast<int>(keep), pdev->DocTitle);
    Defuse(name, true);
  }
  return MISC_AsciiToUTF8(name, out, cap) == 1;
}

// The whole Type 2 header into text; false when a text refuses.
bool BuildHeader(PDEV* pdev, PjlText& t) {
  const DWORD df = pdev->DriverFeature;
  const WORD pf = pdev->PrinterFeature;
  const PrivateDevmode& pd = pdev->dm.pdm;
  const DEVMODEW& dm = pdev->dm.dm;
  const bool copyJobs = (df & DF_PJL_COPY_INDEX) != 0;
  char tag[sizeof pdev->JobTag];
  StringCchCopyA(tag, sizeof tag, pdev->JobTag);
  Defuse(tag, true);

  if (!(copyJobs && pdev->cCopiesIndex != 0)) t.Add("\033E\033%%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\033%%-12345X");
  t.Add("\033%%-12345X");
  if ((pf & PF_SECURE_PRINT) && pdev->SecLevel) {
    t.Add("@PJL\r\n@PJL JOB %s\r\n", "TYPE=STOREPRN");
  } else if (pf & PF_SECURE_PRINT) {
    t.Add("@PJL\r\n@PJL JOB NAME=\"%s\" TYPE=%s\r\n", tag, "PCPRN");
  } else if (copyJobs && static_cast<DWORD>(pdev->cCopiesIndex) + 1 == pdev->cCopies) {
    t.Add("@PJL\r\n@PJL JOB NAME=\"%s-%s\"\r\n", tag, "END");
  } else if (copyJobs) {
    t.Add("@PJL\r\n@PJL JOB NAME=\"%s-%d\"\r\n", tag, pdev->cCopiesIndex);
  } else {
    t.Add("@PJL\r\n@PJL JOB NAME=\"%s\"\r\n", tag);
  }
  t.Add("@PJL SET TIMEOUT=%d\r\n", pd.PJLTimeOut);
  t.Add("@PJL COMMENT %s\r\n", PJL_DRIVER_VERSION);

  JobTexts job;
  ReadJobTexts(pdev, &job);
  PJL_DocumentTitle(job.haveDocument ? job.document : nullptr, pdev->DocTitle);
  char title[sizeof pdev->DocTitle];
  StringCchCopyA(title, sizeof title, pdev->DocTitle);
  Defuse(title, false);
  t.Add("@PJL COMMENT %s\r\n", title);
  Defuse(job.user, false);
  Defuse(job.machine, false);
  t.Add("@PJL COMMENT %s\r\n", job.user);
  t.Add("@PJL COMMENT %s\r\n", job.machine);
  char text[512];
  WCHAR device[CCHDEVICENAME + 1] = {};
  std::memcpy(device, dm.dmDeviceName, sizeof dm.dmDeviceName);
  if (ToAnsi(device, text, sizeof text, false) < 0) text[0] = 0;
  Defuse(text, false);
  t.Add("@PJL COMMENT %s\r\n", text);
  bool portKnown = (pf & PF_PORT_INFO) != 0;
  if (!portKnown || ToAnsi(pdev->pwPortName, text, 64, false) < 0) text[0] = 0;
  Defuse(text, false);
  t.Add("@PJL COMMENT %s\r\n", text);
  if (!portKnown || ToAnsi(pdev->pwPrinterIP, text, 49, false) < 0) text[0] = 0;
  Defuse(text, false);
  t.Add("@PJL COMMENT %s\r\n", text);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  t.Add("@PJL COMMENT %04d/%02d/%02d\r\n", now.wYear, now.wMonth, now.wDay);
  t.Add("@PJL COMMENT %02d:%02d:%02d:%02d\r\n", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  t.Add("@PJL COMMENT JBIG,%02d,%02d\r\n", pdev->JBig_order, pdev->JBig_options);
  t.Add("@PJL COMMENT Copies,%d\r\n", pdev->cCopies);

  if (df & DF_PAY_PRINT) {
    if (pdev->MirelWorkType == 1) {
      const char* v[6];
      if (!FieldText(pdev->ATM_AUTHCODE, PDEV_ATM_TEXT, &v[0]) || !FieldText(pdev->ATM_ORDERNO, PDEV_ATM_TEXT, &v[1]) ||
          !FieldText(pdev->ATM_APPIP, PDEV_ATM_TEXT, &v[2]) || !FieldText(pdev->ATM_APPPORT, PDEV_ATM_TEXT, &v[3]) ||
          !FieldText(pdev->ATM_NOTIFYURL, PDEV_ATM_TEXT, &v[4]) || !FieldText(pdev->ATM_CHECKURL, PDEV_ATM_TEXT, &v[5])) {
        Dbg_TraceError(kStart, u"pay-print text without its end");
        return false;
      }
      for (const char* s : v) {
        if (!Safe(s)) {
          Dbg_TraceError(kStart, u"pay-print text with a control character or quote");
          return false;
        }
      }
      t.Add("@PJL SET FAUTHCODE=%s\r\n", v[0]);
      t.Add("@PJL SET ORDERNO=%s\r\n", v[1]);
      t.Add("@PJL SET APPIP=\"%s\"\r\n", v[2]);
      t.Add("@PJL SET APPPORT=%s\r\n", v[3]);
      t.Add("@PJL SET NOTIFYURL=\"%s\"\r\n", v[4]);
      t.Add("@PJL SET CHECKAUTHCODEURL=\"%s\"\r\n", v[5]);
      t.Add("@PJL SET USERNAME=\"%s\"\r\n", v[0]);
      t.Add("@PJL SET ACCTPASS=\"%s\"\r\n", v[1]);
    } else if (pdev->MirelWorkType == 2 || pdev->MirelWorkType == 3) {
      bool black = pdev->MirelWorkType == 2;
      char auth[32], order[32];
      if (!TestCode(pdev->hPrinter, black ? u"AtmTestAuthBlack" : u"AtmTestAuthWhite", auth) ||
          !TestCode(pdev->hPrinter, black ? u"AtmTestOrderBlack" : u"AtmTestOrderWhite", order)) {
        Dbg_TraceError(kStart, u"pay-print test codes not configured (20 characters each)");
        return false;
      }
      t.Add("@PJL SET FAUTHCODE=%s\r\n", auth);
      t.Add("@PJL SET ORDERNO=%s\r\n", order);
      t.Add("@PJL SET USERNAME=\"%s\"\r\n", auth);
      t.Add("@PJL SET ACCTPASS=\"%s\"\r\n", order);
    }
  }

  char secret[kSecretChars];
  if (pdev->SecLevel) {
    t.Add("@PJL SET HOLDTYPE=%s\r\n", pdev->SecLevel == 1 ? "PUBLIC" : "PRIVATE");
    t.Add("@PJL SET HOLD=STORE\r\n");
    if (pdev->SecLevel == 2) {
      if (ToAnsi(pdev->SecPassWord, secret, sizeof secret, true) < 0 || !Safe(secret)) {
        std::memset(secret, 0, sizeof secret);
        Dbg_TraceError(kStart, u"stored-job password cannot be converted");
        return false;
      }
      t.Add("@PJL SET HOLDKEY=\"%s\"\r\n", secret);
      std::memset(secret, 0, sizeof secret);
      t.Add("@PJL SET HOLDLIMIT=%d\r\n", pdev->DeleteAfterPrint);
    }
  }
  // A stored job is one job whatever the copies: its name is how it is
  // found on the printer, so it is sent on printers that name copies too.
  if (!copyJobs || pdev->SecLevel) {
    char name[1024];
    if (!JobName(pdev, job.user, name, sizeof name)) {
      Dbg_TraceError(kStart, u"job name cannot be converted");
      return false;
    }
    t.Add("@PJL SET JOBNAME=\"%s\"\r\n", name);
  }
  if (pdev->AccountingEnable) {
    if (ToAnsi(pdev->ActName, secret, sizeof secret, true) < 0 || !Safe(secret)) {
      Dbg_TraceError(kStart, u"accounting user name cannot be converted");
      return false;
    }
    t.Add("@PJL SET USERNAME=\"%s\"\r\n", secret);
    if (ToAnsi(pdev->ActPWD, secret, sizeof secret, true) < 0 || !Safe(secret)) {
      std::memset(secret, 0, sizeof secret);
      Dbg_TraceError(kStart, u"accounting password cannot be converted");
      return false;
    }
    t.Add("@PJL SET ACCTPASS=\"%s\"\r\n", secret);
    std::memset(secret, 0, sizeof secret);
  }
  t.Add("@PJL SET ECONOMODE=%s\r\n", (pf & PF_DRIVER_TONER_SAVING) ? "OFF" : pdev->TonerSaving ? "ON" : "OFF");
  t.Add("@PJL SET DENSITY=%d\r\n", pdev->density);
  t.Add("@PJL SET AUTOSELECT=%s\r\n", pdev->trayCode == 250 ? "ON" : "OFF");
  t.Add("@PJL SET DUPLEX=%s\r\n",
        pdev->DuplexEnable && pdev->DuplexMode != DMDUP_MANUAL ? "ON" : "OFF");
  if (pdev->DuplexMode >= DMDUP_DUPLEX_BOOKLET && pdev->DuplexMode <= DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) {
    t.Add("@PJL SET DUPLEXTYPE=%s\r\n", pdev->DuplexMode == DMDUP_DUPLEX_CALENDER ? "CALENDAR" : "BOOKLET");
  }
  const bool high = dm.dmPrintQuality == 1200 && pdev->HighResAs600 == 1;
  t.Add("@PJL SET RESOLUTION=%d\r\n", pdev->HighResAs600 ? 600 : pdev->resolutionID);
  t.Add("@PJL SET RET=%s\r\n", (pf & PF_RET) && high ? "ON" : "OFF");
  t.Add("@PJL SET BITSPERPIXEL=%d\r\n", (pf & PF_TWO_BITS) && high ? 2 : 1);
  if (pdev->epPageCollate && (pf & PF_PRINTER_COPIES)) t.Add("@PJL SET QTY=%d\r\n", dm.dmCopies);
  if (pf & PF_ENCRYPTION) t.Add("@PJL SET ENCRYPTION = SSL\r\n");
  t.Add("@PJL SET COPIES=%d\r\n", pdev->epPageCollate ? 1 : dm.dmCopies);
  t.Add("@PJL SET MEDIASOURCE=%s\r\n", "TRAY1");
  t.Add("@PJL SET JUSTIFIED=%s\r\n", "LEFT");
  t.Add("@PJL SET MIRROR=%s\r\n", "OFF");
  t.Add("@PJL SET MARGINS=%s\r\n", "NORMAL");
  if (pf & PF_FAMILY2) t.Add("@PJL SET IMPR=1\r\n");
  t.Add("@PJL SET BIDICOMM=%s\r\n", BidiEnabled(pdev->hPrinter) ? "ON" : "OFF");
  t.Add("@PJL SET ORIENTATION=%s\r\n", Orientation(pdev));
  t.Add("@PJL ENTER LANGUAGE=TXGDI\r\n");
  return !t.Overflow();
}

// Writes a built piece of the stream; the part written is counted. False
// when it was not written whole.
bool WritePiece(PDEV* pdev, const BYTE* data, DWORD length) {
  // Starts at 0, so a call that fails without writing also counts as short and marks the device
  // with PDEV_OUTPUT_FAILED.
  DWORD written = 0;
  int ok = ENGWRITEPRINTER(pdev->hPrinter, data, length, &written);
  if (written < length) pdev->flag |= PDEV_OUTPUT_FAILED;
  return ok && written == length;
}

}  // namespace

// Reduces a spooler document name to a short title: "C:\docs\a.txt" becomes "a.txt" and "Microsoft
// Word - report.docx" becomes "report.docx". A null name, or one that cannot be converted, gives
// an empty title. out must hold 260 bytes.
void PJL_DocumentTitle(LPCWSTR documentName, char* out) {
  char text[512];
  if (ToAnsi(documentName, text, sizeof text, false) < 0) text[0] = 0;
  const char* start = std::strrchr(text, '\\');
  start = start ? start + 1 : text;
  char title[260];
  StringCchCopyA(title, sizeof title, start);  // at most 259 bytes
  if (const char* ms = std::strstr(title, "Microsoft")) {
    // The 9 skips the word "Microsoft" and the 3 skips " - ". Source and target overlap in the
    // same buffer, hence memmove. Without a dash after the word the title stays whole.
    if (const char* dash = std::strstr(ms + 9, " - ")) std::memmove(title, dash + 3, std::strlen(dash + 3) + 1);
  }
  if (std::strlen(title) > 64) title[63] = 0;
  StringCchCopyA(out, 260, title);
}

// Returns the length without the zero, or 0 when an argument is missing, a text is refused or the
// buffer is too small.
DWORD PJL_BuildStartJobCmdType2(PDEV* pdev, char* out, DWORD cap) {
  if (!pdev || !out || !cap) return 0;
  PjlText t(out, cap);
  if (!BuildHeader(pdev, t)) {
    // The whole buffer is cleared, not just its first byte, since a password may have been added
    // before the step that failed.
    std::memset(out, 0, cap);
    return 0;
  }
  return t.Length();
}

int PJL_WriteStartJobCmdType2(PDEV* pdev) {
  auto buf = std::make_unique<char[]>(kHeaderCap);
  DWORD len = PJL_BuildStartJobCmdType2(pdev, buf.get(), kHeaderCap);
  const auto* bytes = reinterpret_cast<const BYTE*>(buf.get());
  int result = 1;
  if (len == 0) {
    Dbg_TraceError(kStart, u"write start job pjl error!");
    Prnt_FailJob(pdev, ERROR_INVALID_DATA,
                 "the job header cannot carry the job's texts (a stored-job name, password or user name with a quote "
                 "or control character, or pay-print codes)");
    result = 0;
  } else if (pdev->hPrinter && !WritePiece(pdev, bytes, len)) {
    Dbg_TraceError(kStart, u"write start job pjl error!");
    result = 0;
  }
  if (result) {
    Out_Count(pdev, bytes, len);
    Out_TraceTail(kStart, bytes, len);
    if ((pdev->DriverFeature & DF_PAY_PRINT) && pdev->PATHNAME[0]) {
      Out_SaveCopy(pdev->PATHNAME, "-header", bytes, len);
    }
  }
  std::memset(buf.get(), 0, kHeaderCap);  // it may hold passwords
  return result;
}

int PJL_WriteStartJobCmd(PDEV* pdev) {
  if (!pdev) return 0;
  if (pdev->outCmdBuf) pdev->outCmdBuf[0] = 0;
  // Tested before DF_GDI, so a device with both flags is treated as fax and gets no header.
  // PJL_WriteCloseJobCmd keeps the same order, so that start and end match.
  if (pdev->DriverFeature & DF_FAX) return 1;
  if (pdev->DriverFeature & DF_GDI) return PJL_WriteStartJobCmdType2(pdev);
  Dbg_Trace(u"PJL_WriteStartJobCmd", u"no job header for this printer");
  return 1;
}

// Fills dest, which must have room for 34 bytes: 2 for the reset, 4 for the signature, five 32-bit
// fields and 8 single bytes. The numbers are written byte by byte because they start at offset 6
// and must be little-endian.
int PJL_WritePageHeaderType2(const PAGEJOB* job, BYTE* dest, DWORD* len) {
  BYTE tray = static_cast<BYTE>(job->trayCode);
  // Automatic selection has no tray number of its own in this header: it becomes 1 when both
  // family flags are set and 0 otherwise.
  if (job->trayCode == 250) {
    tray = (job->DriverFeature & DF_JBIG_OPTIONS) && (job->DriverFeature & DF_HALFTONE_FAMILY2) ? 1 : 0;
  }
  bool twoBits = (job->PrinterFeature & PF_TWO_BITS) && job->PrintQuality == 1200 && job->HighResAs600 == 1;
  dest[0] = 0x1B;                                       // reset: ESC
  dest[1] = 'E';                                        //        E
  std::memcpy(dest + 2, "GDI", 4);                      // signature "GDI" and a zero
  PutU32(dest + 6, job->fmWidth);                       // width in pixels
  PutU32(dest + 10, job->fmHeight);                     // height in lines
  PutU32(dest + 14, job->fmHeight * job->fmWidthBytes); // image size handed to the compressor
  PutU32(dest + 18, job->DataSize);                     // page data bytes before encryption
  PutU32(dest + 22, job->BlackDotCount);                // black dots
  dest[26] = static_cast<BYTE>(job->curPaper);          // paper type code
  dest[27] = static_cast<BYTE>(job->mediaCode);         // media code
  dest[28] = tray;                                      // tray code
  // Values 0 and 1 are both written as 0; just the higher types are passed on.
  dest[29] = job->CollateType > 1 ? static_cast<BYTE>(job->CollateType) : 0;  // sorting
  dest[30] = twoBits ? 2 : 1;                           // bits per sample
  dest[31] = job->TwinColor ? 2 : 1;                    // planes
  dest[32] = static_cast<BYTE>(job->MonochromeType);    // colour: 0 black, 1 red
  dest[33] = static_cast<BYTE>(job->compressMode);      // compression
  *len = GDI_PAGE_HEADER_BYTES;
  return 1;
}

int PJL_WriteCloseJobCmdType2(PDEV* pdev) {
  char buf[PJL_TRAILER_BYTES_MAX];
  char title[sizeof pdev->DocTitle];
  StringCchCopyA(title, sizeof title, pdev->DocTitle);
  Defuse(title, false);
  // An unset NUP counts as one page per sheet and keeps the division below from dividing by zero.
  DWORD nup = pdev->NUP ? pdev->NUP : 1;
  const char* eoj = "@PJL EOJ\r\n";
  char eojType[32];
  if (!(pdev->DriverFeature & DF_JBIG_OPTIONS) && (pdev->PrinterFeature & PF_SECURE_PRINT)) {
    // The three spaces after PCPRN make both texts 13 characters long, so the trailer's length
    // does not depend on SecLevel.
    std::snprintf(eojType, sizeof eojType, "@PJL EOJ %s\r\n", pdev->SecLevel ? "TYPE=STOREPRN" : "TYPE=PCPRN   ");
    eoj = eojType;
  }
  static constexpr char kAlign[] = "@PJL COMMENT DATA ALIGNMENT 512\r\n";
  // Each call writes the trailer into buf from the start, so the second build replaces the first.
  // Title and EOJ line are the same in both.
  auto build = [&](bool align) {
    PjlText t(buf, sizeof buf);
    t.Add("\033E\033%%-12345X@PJL\r\n");
    t.Add("@PJL COMMENT %s\r\n", title);
    t.Add("@PJL COMMENT TOTAL,%u,PAGES\r\n", pdev->epPageCount / nup);
    if (align) t.Add("%s", kAlign);
    t.Add("@PJL SET TIMEOUT=%d\r\n", 5);
    t.Add("%s", eoj);
    t.Add("\033%%-12345X");
    return t.Length();
  };
  DWORD len = build(false);
  if (len == 0) {
    Dbg_TraceError(kClose, u"write close job pjl error!");
    return 0;
  }
  // The size of the whole job with this trailer, known before the trailer is sent because the
  // trailer itself depends on it.
  DWORD size = static_cast<DWORD>(pdev->JobSize) + len;
  // A job that would end exactly on an alignment boundary gets one more comment line of 33 bytes.
  // With an alignment of 512, a total of 1024 becomes 1057.
  if (size % PJL_ALIGNMENT == 0) {
    len = build(true);
    size += sizeof kAlign - 1;
  }
  // The trailer is counted here, which is why just the checksum is updated after the write;
  // calling Out_Count there would add its length twice.
  pdev->JobSize = static_cast<LONG>(size);
  DWORD sleep = MISC_GetPrinterDataDWORD(pdev->hPrinter, u"ECO Sleep", 0);
  // Waits before the trailer is sent, on the calling thread. A setting of 15000 waits 10000 ms; a
  // missing one or 0 does not wait.
  if (sleep) Sleep(sleep < kEcoSleepMax ? sleep : kEcoSleepMax);
  const auto* bytes = reinterpret_cast<const BYTE*>(buf);
  if (pdev->hPrinter && !WritePiece(pdev, bytes, len)) {
    Dbg_TraceError(kClose, u"write close job pjl error!");
    return 0;
  }
  pdev->JobChecksum = static_cast<LONG>(Out_Checksum(static_cast<DWORD>(pdev->JobChecksum), bytes, len));
  Out_TraceTail(kClose, bytes, len);
  if ((pdev->DriverFeature & DF_PAY_PRINT) && pdev->PATHNAME[0]) Out_SaveCopy(pdev->PATHNAME, "-end", bytes, len);
  return 1;
}

int PJL_WriteCloseJobCmdType3(PDEV* pdev) {
  // Sent as it stands and not through a printf format, so the percent sign is single here, unlike
  // in the other trailer. Its bytes are not added to JobSize or JobChecksum in this function.
  static constexpr char kTrailer[] = "\033E\033%-12345X@PJL\r\n@PJL EOJ TYPE =  PCFAX\r\n\033%-12345X";
  if (pdev->hPrinter &&
      !WritePiece(pdev, reinterpret_cast<const BYTE*>(kTrailer), static_cast<DWORD>(sizeof kTrailer - 1))) {
    Dbg_TraceError(u"PJL_WriteCloseJobCmdType3", u"write close job pjl error!");
    return 0;
  }
  return 1;
}

int PJL_WriteCloseJobCmd(PDEV* pdev) {
  if (!pdev) return 0;
  if (pdev->outCmdBuf) pdev->outCmdBuf[0] = 0;
  // A job build that is still collecting has sent nothing to close yet, so this reports success
  // without a trailer until FlushJobBuildData is set.
  if (pdev->JobBuildEnable && !pdev->FlushJobBuildData) return 1;
  if (pdev->DriverFeature & DF_FAX) return PJL_WriteCloseJobCmdType3(pdev);
  if (pdev->DriverFeature & DF_GDI) return PJL_WriteCloseJobCmdType2(pdev);
  return 1;
}
