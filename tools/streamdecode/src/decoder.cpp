// The job stream cut into its units as the printer reads them: binary
// tokens (page records, the reset and universal exit, the status and
// capability requests) and PJL sections (preamble, job header, trailer, the
// queue block), each checked against the stream format.
//
// The decoder keeps the bytes it has not used in one buffer; every pass of
// the loop either uses at least one byte or stops for more input, so no
// input can make it spin.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "internal.h"

namespace streamdecode {

// The request is raw bytes without a terminator, so Run matches it over sizeof, all 17 bytes. Its
// first byte, 0x0B, is written out again in Run and SkipJunk as a possible start of a unit; the
// three must agree.
const std::uint8_t kStatusRequest[17] = {0x0B, 0x05, 0x31, 0x00, 0xBF, ' ', 'L', 'M', ' ',
                                         '0',  '6',  '/',  '0',  '8',  '/', '1', '0'};
// The array holds 42 bytes of request and the terminator, so matching uses 42 and not sizeof,
// which would demand a zero byte on the stream. A job header may share its first 20 bytes, up to
// the space after the second "@PJL", which is why Run tests for the request before a section is
// opened.
const char kCapabilityRequest[43] = "\033%-12345X@PJL\r\n@PJL INFO CONFIG\r\n\033%-12345X";

namespace {

// Nine bytes: the escape and eight printable characters. With the two-byte reset before it, the
// token that opens a preamble or trailer is 11 bytes long.
constexpr std::string_view kUel = "\033%-12345X";
// Six signature bytes, five 32-bit fields at offsets 6 to 25 and eight one-byte fields at 26 to
// 33: 6 + 20 + 8 = 34. The page data starts right after them.
constexpr std::size_t kPageHeaderBytes = 34;
// Bounds how far SectionStep looks for a line end, and so how many bytes of an unfinished line it
// waits on before it gives the line up.
constexpr std::size_t kMaxLine = 2048;
// The 31 characters of the DATA ALIGNMENT comment plus CR LF. EndTrailer takes them off the byte
// count to see whether the job needed the line.
constexpr std::size_t kAlignmentLineBytes = 33;
// Past these, findings and settings are only counted: a flood of bad lines
// must not grow the decoder without bound.
constexpr std::size_t kMaxStoredFindings = 200;
constexpr std::size_t kMaxSettings = 256;

// A printable form of a stream text for findings: at most 80 bytes, control
// bytes as \xNN.
std::string Show(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 80)) {
    // Without the cast a byte from 0x80 up could be negative where char is signed, and would then
    // print as a long sign-extended number instead of two hex digits.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      out += Fmt("\\x%02x", u);
    } else {
      out += c;
    }
  }
  if (s.size() > 80) out += "...";
  return out;
}

// substr clamps to the length of s, so a text shorter than the prefix simply compares unequal and
// nothing is read past its end.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A whole PJL line for a finding, with the value of a password or code
// line left out: findings are shown and stored.
std::string ShowLine(std::string_view line) {
  for (std::string_view secret : {"HOLDKEY", "ACCTPASS", "FAUTHCODE", "USERNAME"}) {
    std::size_t at = line.find(secret);
    // The cut is made right after the setting's name, so what follows it is dropped whatever its
    // form, even when the "=" is missing.
    if (at != std::string_view::npos) return Show(line.substr(0, at + secret.size())) + "=(hidden)";
  }
  return Show(line);
}

// Strict decimal: no sign, no blanks, no empty text, so "12a" and "-1" give nothing while "007"
// gives 7. The limit of 10 digits is the width of 2147483647, the largest bound the callers pass,
// and it keeps the running value from growing with the input.
std::optional<long> Int(std::string_view s, long lo, long hi) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// Checks the width as well as the characters: with limits 2 and 2, "07" passes and "7" does not.
bool Digits(std::string_view s, std::size_t lo, std::size_t hi) {
  if (s.size() < lo || s.size() > hi) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A value in double quotes with no quote inside.
bool Quoted(std::string_view v) {
  // The size test comes first because a lone quote is both front and back of its text. An empty
  // value in quotes passes.
  return v.size() >= 2 && v.front() == '"' && v.back() == '"' && v.substr(1, v.size() - 2).find('"') == std::string_view::npos;
}

bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The number of continuation bytes, told from the high bits of the first byte; 9 marks a byte
    // that cannot start a character. For 0xE4, shifting right by 4 gives 14, so two more bytes
    // must follow.
    std::size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    // A sequence must end inside the text before its continuation bytes are read. For the two
    // bytes E4 B8, i is 0 and more is 2, and 0 + 2 >= 2 rejects the text. For a one-byte character
    // the added 1 keeps the test from failing.
    if (more == 9 || i + more >= s.size() + (more == 0 ? 1 : 0)) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += more + 1;
  }
  return true;
}

// The SET lines of the job header, by their place. Lines must come in
// rising rank; the pay-print USERNAME/ACCTPASS pair ranks before the stored
// job lines, the accounting pair after JOBNAME.
enum class Rule { kAny, kOnOff, kQuoted, kInt, kChoice };
struct SetLine {
  const char* name;
  // Place in the header. SetValue compares it with the highest rank so far, so equal ranks count
  // as a repeat; only gaps between lines are free.
  int rank;
  // Looked up by EnterLanguage once the header ends, since a missing line cannot be known earlier.
  bool required;
  Rule rule;
  const char* choices;  // "A|B" for kChoice; "lo-hi" for kInt
  // The value is replaced by "(hidden)" both in the job's settings and in findings.
  bool secret;
};

// SetLineText finds a row by name and EnterLanguage walks the rows for the required ones. The
// order of lines on the stream is judged by rank alone, not by the position of a row here. A new
// setting needs a unique name and a rank between those of its neighbours.
const SetLine kSetLines[] = {
    {"FAUTHCODE", 10, false, Rule::kAny, nullptr, true},
    {"ORDERNO", 11, false, Rule::kAny, nullptr, false},
    {"APPIP", 12, false, Rule::kQuoted, nullptr, false},
    {"APPPORT", 13, false, Rule::kAny, nullptr, false},
    {"NOTIFYURL", 14, false, Rule::kQuoted, nullptr, false},
    {"CHECKAUTHCODEURL", 15, false, Rule::kQuoted, nullptr, false},
    // USERNAME and ACCTPASS of the pay-print pair: ranks 16 and 17 (below).
    {"HOLDTYPE", 20, false, Rule::kChoice, "PUBLIC|PRIVATE", false},
    {"HOLD", 21, false, Rule::kChoice, "STORE", false},
    {"HOLDKEY", 22, false, Rule::kQuoted, nullptr, true},
    {"HOLDLIMIT", 23, false, Rule::kInt, "0-2147483647", false},
    {"JOBNAME", 30, false, Rule::kQuoted, nullptr, false},
    {"USERNAME", 31, false, Rule::kQuoted, nullptr, false},
    {"ACCTPASS", 32, false, Rule::kQuoted, nullptr, true},
    {"ECONOMODE", 40, true, Rule::kOnOff, nullptr, false},
    {"DENSITY", 41, true, Rule::kInt, "1-7", false},
    {"AUTOSELECT", 42, true, Rule::kOnOff, nullptr, false},
    {"DUPLEX", 43, true, Rule::kOnOff, nullptr, false},
    {"DUPLEXTYPE", 44, false, Rule::kChoice, "CALENDAR|BOOKLET", false},
    {"RESOLUTION", 45, true, Rule::kChoice, "300|600|1200", false},
    {"RET", 46, true, Rule::kOnOff, nullptr, false},
    {"BITSPERPIXEL", 47, true, Rule::kChoice, "1|2", false},
    {"QTY", 48, false, Rule::kInt, "1-32767", false},
    {"ENCRYPTION", 49, false, Rule::kAny, nullptr, false},
    {"COPIES", 50, true, Rule::kInt, "1-32767", false},
    {"MEDIASOURCE", 51, true, Rule::kChoice, "TRAY1", false},
    {"JUSTIFIED", 52, true, Rule::kChoice, "LEFT", false},
    {"MIRROR", 53, true, Rule::kChoice, "OFF", false},
    {"MARGINS", 54, true, Rule::kChoice, "NORMAL", false},
    {"IMPR", 55, false, Rule::kChoice, "1", false},
    {"BIDICOMM", 56, true, Rule::kOnOff, nullptr, false},
    {"ORIENTATION", 57, true, Rule::kChoice, "PORTRAIT|LANDSCAPE", false},
};

bool Allowed(const SetLine& r, std::string_view v) {
  switch (r.rule) {
    case Rule::kAny:
      return true;
    case Rule::kOnOff:
      return v == "ON" || v == "OFF";
    case Rule::kQuoted:
      return Quoted(v);
    case Rule::kInt: {
      std::string_view range = r.choices;
      std::size_t dash = range.find('-');
      // Both bounds are dereferenced unchecked, so every kInt row must carry "lo-hi" with plain
      // numbers up to 2147483647. For "1-7", lo is 1 and hi is 7, and the value "8" is refused.
      long lo = *Int(range.substr(0, dash), 0, 2147483647), hi = *Int(range.substr(dash + 1), 0, 2147483647);
      return Int(v, lo, hi).has_value();
    }
    case Rule::kChoice: {
      std::string_view c = r.choices;
      while (!c.empty()) {
        std::size_t bar = c.find('|');
        // At the last choice bar is npos and substr takes the whole rest, so "1200" of
        // "300|600|1200" is compared before the loop ends.
        if (c.substr(0, bar) == v) return true;
        if (bar == std::string_view::npos) break;
        c.remove_prefix(bar + 1);
      }
      return false;
    }
  }
  return false;
}

// The COMMENT lines of the header, by position, with their byte limits.
const struct {
  // Also the tail of the setting's key: the title is stored as "COMMENT.title".
  const char* name;
  std::size_t limit;
} kComments[] = {{"version", 511}, {"title", 64},  {"user", 511}, {"machine", 511}, {"device", 511}, {"port", 63},
                 {"address", 48},  {"date", 10},   {"time", 12},  {"jbig", 64},     {"copies", 64}};
// Must equal the number of entries in kComments. HeaderLine derives its steps from it: steps 2 to
// 12 are the comments 0 to 10, and step 13 means the SET lines.
constexpr int kCommentCount = 11;

// In kBinary the head of the buffer should start a unit; in kSection it stands at the start of a
// PJL line, an exit or a request.
enum class Mode { kBinary, kSection };
// A section is kUnknown until its first line tells what it is. In kSkip its lines are only checked
// to start with @PJL, so one bad start does not bring a finding for each line after it.
enum class Section { kUnknown, kPreamble, kQueue, kHeader, kTrailer, kWakeup, kSkip };
// Whether the reset came before the exit. A job header and a trailer can both begin with a bare
// "@PJL" line, and FirstLine tells them apart by this.
enum class Entry { kUel, kResetUel };

}  // namespace

// Run looks at the head of buf and hands it to Binary or SectionStep according to mode. A page
// goes through two stages: PageHeader parks it in pending, and FinishPage decodes and delivers it
// once its data is here. PJL lines build the optional job, which CloseJob reports and clears;
// while it is empty, findings go to the stream's own list. A step that returns false must leave
// the state fit to be tried again with more bytes.
struct DecoderState {
  Config cfg;
  Callbacks cb;
  std::vector<std::uint8_t> buf;
  // Bytes before pos are used but stay in buf until the next Feed drops them, so a pointer from
  // Head stays good across Use.
  std::size_t pos = 0;
  std::uint64_t base = 0;  // stream offset of buf[0]
  bool hold = false;
  // Set by End. It turns off the wait for a longer match of the capability request and the hold,
  // and makes later calls to Feed and End do nothing.
  bool ended = false;
  bool skipLine = false;  // the rest of an over-long PJL line is being skipped
  bool autoSelect = false;
  int findings = 0;
  std::vector<Finding> streamFindings;

  Mode mode = Mode::kBinary;
  Section section = Section::kUnknown;
  Entry entry = Entry::kUel;
  // The stream offset of the token that opened the section, reset included. It becomes docStart
  // for a preamble or a job header without one, and is the start of the bytes excluded for a queue
  // block.
  std::uint64_t sectionStart = 0;
  int sectionLines = 0;

  // Zero bytes may pad a wake-up request until the next unit.
  bool padding = false;
  // Junk being skipped in binary mode.
  std::uint64_t junkStart = 0, junkBytes = 0;
  int junkAfterPage = 0;  // the page whose data the junk follows, 0 for none

  // The open job.
  std::optional<Job> job;
  // Raised by OpenJob; JobLine takes it back by one when the job turns out to be the next copy of
  // the one before.
  int jobNumber = 0;
  std::string lastTag;  // job name tag of the last job, for copies as separate jobs
  int lastCopy = 0;
  bool lastCopyEnded = true;
  // It becomes -1 once ENTER LANGUAGE is read. FirstLine accepts a trailer for a job with a PJL
  // header only in that state.
  int headerStep = 0;   // 0 job line, 1 TIMEOUT, 2.. comments, then SET lines
  int lastRank = 0;
  std::vector<std::string> seen;  // SET names seen, for required lines
  bool payUser = false, payPass = false;
  int trailerStep = 0;
  bool trailerEoj = false;

  // The document (for the byte count of the alignment rule).
  std::uint64_t docStart = 0;
  std::uint64_t excluded = 0;  // request bytes inside the document
  bool preambleSeen = false;
  bool preambleEoj = false;
  bool sawHeader = false;  // a job with a PJL header was read

  // A page header read, its data not yet all here.
  std::optional<Page> pending;
  // Set together with pending and meaningless without it.
  std::size_t pendingBytes = 0;  // header + data
  int lastPage = 0;

  // ---- findings ----
  Finding Make(int code, int page, std::string text, std::optional<std::uint64_t> offset = std::nullopt) {
    Finding f;
    f.code = code;
    f.job = job ? job->number : 0;
    f.page = page;
    // Without an explicit offset a finding is placed at the head of the buffer, so whether Use ran
    // before or after decides what it points at: a page finding made while decoding points at the
    // start of the record, one from Line just past its CR LF.
    f.offset = offset ? *offset : base + pos;
    f.text = std::move(text);
    ++findings;
    // The callback sees each finding here, before it is stored, so findings past the storage limit
    // are still reported and counted.
    if (cb.finding) cb.finding(cb.context, f);
    return f;
  }
  void JobFinding(int code, std::string text, int page = 0, std::optional<std::uint64_t> offset = std::nullopt) {
    // The job number is taken from the open job, and the finding joins that job's list. A caller
    // that also closes the job must therefore report first, as AbandonJob does.
    Finding f = Make(code, page, std::move(text), offset);
    auto& list = job ? job->findings : streamFindings;
    if (list.size() < kMaxStoredFindings) list.push_back(std::move(f));
  }
  // Static with an untyped self so that it can be passed to DecodePageData as a plain function
  // pointer. The finding is stored with the page, not with the job.
  static void PageFinding(void* self, Page& page, int code, std::string text) {
    auto* s = static_cast<DecoderState*>(self);
    Finding f = s->Make(code, page.index, std::move(text));
    if (page.findings.size() < kMaxStoredFindings) page.findings.push_back(std::move(f));
  }

  std::size_t Avail() const { return buf.size() - pos; }
  const std::uint8_t* Head() const { return buf.data() + pos; }
  std::uint64_t Offset() const { return base + pos; }
  void Use(std::size_t n) { pos += n; }

  // 1 the head starts with all of text, 0 it cannot, -1 it may once more bytes come.
  int Match(const void* text, std::size_t n) const {
    // Compares only what is here. With 5 bytes of the 9-byte exit present and equal the answer is
    // -1, and the caller must wait rather than treat the bytes as junk.
    std::size_t have = std::min(n, Avail());
    if (std::memcmp(Head(), text, have) != 0) return 0;
    return have == n ? 1 : -1;
  }

  void FlushJunk() {
    // Junk is gathered over many SkipJunk calls and reported once, when the next unit starts or
    // the input ends. Right after a page it is put down to that page's data size, since a size
    // that is too small leaves the rest of the data standing where a unit should start.
    if (junkBytes == 0) return;
    std::uint64_t at = junkStart;
    std::string text = Fmt("%llu bytes that start no unit were skipped at offset %llu",
                           static_cast<unsigned long long>(junkBytes), static_cast<unsigned long long>(at));
    if (junkAfterPage) {
      JobFinding(kDataSizeMismatch,
                 Fmt("no unit follows the data of page %d (its data size is wrong?): ", junkAfterPage) + text,
                 junkAfterPage, at);
    } else {
      JobFinding(kJunkBetweenUnits, text, 0, at);
    }
    junkBytes = 0;
    junkAfterPage = 0;
  }

  // Skips the byte at the head and every byte up to the next one that may
  // start a unit.
  void SkipJunk() {
    if (junkBytes == 0) {
      junkStart = Offset();
      junkAfterPage = lastPage;
    }
    // Starting at 1 uses the head byte even when it is an escape or 0x0B that proved to start
    // nothing. Otherwise the loop in Run would meet the same byte again without end.
    std::size_t i = 1;
    while (i < Avail() && Head()[i] != 0x1B && Head()[i] != 0x0B) ++i;
    junkBytes += i;
    Use(i);
  }

  // ---- jobs ----
  void OpenJob(bool fax) {
    Job j;
    j.number = ++jobNumber;
    j.faxForm = fax;
    // Any configured value other than 64 becomes 8, so a job in the fax form has one of the two
    // options the stream knows.
    if (fax) j.jbigOptions = cfg.faxJbigOptions == 64 ? 64 : 8;
    j.preamble = preambleSeen;
    // The job callback does not fire here: a PJL job is announced by EnterLanguage when its header
    // is whole, a fax job by PageHeader. A header cut off before that can thus bring jobEnd
    // without a job call.
    job = std::move(j);
    headerStep = 0;
    lastRank = 0;
    seen.clear();
    payUser = payPass = false;
    trailerStep = 0;
    trailerEoj = false;
    autoSelect = false;
    lastPage = 0;
  }

  void CloseJob() {
    if (!job) return;
    // The callback runs while the job is still in place; the copy tag is also read from its name
    // before the reset below.
    if (cb.jobEnd) cb.jobEnd(cb.context, *job);
    lastTag.clear();
    std::string_view n = job->name;
    std::size_t dash = n.rfind('-');
    lastCopyEnded = true;
    // Remembers the tag for JobLine. "doc-0" leaves the tag "doc" with the series open, and
    // "doc-END" closes it, so a later "doc-0" is a new job.
    if (dash != std::string_view::npos && (n.substr(dash + 1) == "END" || Digits(n.substr(dash + 1), 1, 4))) {
      lastTag = std::string(n.substr(0, dash));
      lastCopy = job->copy;
      lastCopyEnded = n.substr(dash + 1) == "END";
    }
    job.reset();
    preambleSeen = false;
    lastPage = 0;
  }

  // Gives up the open job when something that can only stand between jobs arrives, or the input
  // ends. The finding is made first so that jobEnd already shows it.
  void AbandonJob(const char* why) {
    if (!job) return;
    JobFinding(kMissingTrailer, Fmt("the job ends without its trailer (%s)", why));
    CloseJob();
  }

  // ---- binary units ----
  bool PageHeader() {
    if (Avail() < kPageHeaderBytes) return false;
    // In an encrypted job the four bytes after the header are needed to learn the length of the
    // data. Both waits come before anything is changed, so a retry does not open the job or make
    // findings twice.
    if (job && job->encrypted && Avail() < kPageHeaderBytes + 4) return false;
    const std::uint8_t* h = Head();
    if (!job) {
      // A page without an open job starts a job in the fax form. That is a finding only after a
      // job with a PJL header was read on this stream; a stream of fax jobs alone brings none.
      OpenJob(true);
      if (sawHeader) JobFinding(kNoJobHeader, "a page record follows a finished job without a job header");
      docStart = Offset();
      excluded = 0;
      if (cb.job) cb.job(cb.context, *job);
    }
    Page p;
    p.job = job->number;
    p.copy = job->copy;
    p.index = job->pages + 1;
    p.offset = Offset();
    p.width = Le32(h + 6);
    p.height = Le32(h + 10);
    p.imageSize = Le32(h + 14);
    p.dataSize = Le32(h + 18);
    p.blackDots = Le32(h + 22);
    p.paper = h[26];
    p.media = h[27];
    p.tray = h[28];
    p.sorting = h[29];
    p.bitsPerSample = h[30];
    p.planes = h[31];
    p.colour = h[32];
    p.compression = h[33];
    CheckPageHeader(p);

    // The length of the page data on the stream.
    std::uint64_t data = p.dataSize;
    if (job->encrypted) {
      const std::uint8_t* d = h + kPageHeaderBytes;
      // A blank page is sent unencrypted even in an encrypted job. It is known by its data size of
      // 2 or 6 and the bytes FF 02 where the ciphertext length would be.
      bool plainBlank = (p.dataSize == 2 || p.dataSize == 6) && d[0] == 0xFF && d[1] == 0x02;
      if (!plainBlank) {
        p.encrypted = true;
        // Encrypted data is a 4-byte length and the ciphertext, and dataSize does not count the
        // padding. A length of 1040 gives 1044 bytes of data and a record of 1078. The 64-bit sum
        // keeps a length near the 32-bit limit from wrapping to a small one.
        data = 4ull + Le32(d);
      }
    }
    if (data > cfg.maxDataBytes) {
      p.findings.push_back(Make(kDataSizeTooLarge, p.index,
                                Fmt("page data of %llu bytes is beyond the printer's limit of %llu",
                                    static_cast<unsigned long long>(data),
                                    static_cast<unsigned long long>(cfg.maxDataBytes))));
      // The header alone is used; what follows is searched for the next unit.
      Use(kPageHeaderBytes);
      p.streamBytes = 0;
      // The page is delivered with complete and decoded still false. Its data then passes through
      // SkipJunk, and since Deliver sets lastPage, the skipped bytes are reported against this
      // page.
      Deliver(p);
      return true;
    }
    pending = std::move(p);
    // The data was checked against maxDataBytes above, so the buffer waits for a bounded number of
    // bytes. Run calls FinishPage until they are all here.
    pendingBytes = kPageHeaderBytes + static_cast<std::size_t>(data);
    return true;
  }

  void CheckPageHeader(Page& p) {
    auto bad = [&](int code, std::string text) { p.findings.push_back(Make(code, p.index, std::move(text))); };
    // Binary recognises the record by the three letters alone, so a wrong sixth byte is a finding
    // here and the record is still read as a page.
    if (Head()[5] != 0) bad(kPageHeaderField, "the signature is not \"GDI\" and a zero byte");
    if (p.width == 0 || p.height == 0) bad(kPageHeaderField, Fmt("page of %u x %u pixels", p.width, p.height));
    if (p.width % 32) bad(kPageHeaderField, Fmt("width %u is not a multiple of 32", p.width));
    // The 7ull widens the sum, so a width near the 32-bit limit does not wrap. For 4960 x 7016
    // pixels a line has 620 bytes and the image 4349920; a two-bit page may state that or twice as
    // much, 8699840.
    std::uint64_t oneBit = static_cast<std::uint64_t>(p.height) * ((p.width + 7ull) / 8);
    bool sizeOk = p.imageSize == oneBit || (p.bitsPerSample == 2 && p.imageSize == 2 * oneBit);
    if (!sizeOk) {
      bad(kImageSize, Fmt("image size %u, width and height give %llu", p.imageSize,
                          static_cast<unsigned long long>(p.bitsPerSample == 2 ? 2 * oneBit : oneBit)));
    }
    // A paper fed long edge first is the same paper with bit 7 set.
    auto knows = [&](int code) { return std::find(cfg.paperCodes.begin(), cfg.paperCodes.end(), code) != cfg.paperCodes.end(); };
    if (!cfg.paperCodes.empty() && !knows(p.paper) && !knows(p.paper ^ 0x80)) {
      bad(kPageHeaderField, Fmt("paper code %d is not one of the printer's", p.paper));
    }
    static const int kMedia[] = {0, 8, 10, 2, 17, 19, 20, 1, 3, 5};
    if (std::find(std::begin(kMedia), std::end(kMedia), p.media) == std::end(kMedia)) {
      bad(kPageHeaderField, Fmt("media code %d is none of the media codes", p.media));
    } else if (!cfg.mediaCodes.empty() && p.media != 0 &&
               std::find(cfg.mediaCodes.begin(), cfg.mediaCodes.end(), p.media) == cfg.mediaCodes.end()) {
      bad(kPageHeaderField, Fmt("media code %d is not one of the printer's", p.media));
    }
    if (p.tray > 4) bad(kPageHeaderField, Fmt("tray code %d (trays are 0 to 4)", p.tray));
    if (p.sorting == 1) bad(kPageHeaderField, "sorting 1 (0, or a collate type above 1)");
    if (p.bitsPerSample != 1 && p.bitsPerSample != 2) {
      bad(kPageHeaderField, Fmt("%d bits per sample", p.bitsPerSample));
      // Put back to 1 after the finding, so that the code after this point meets only 1 or 2.
      p.bitsPerSample = 1;
    }
    if (p.planes != 1 && p.planes != 2) bad(kPageHeaderField, Fmt("%d planes", p.planes));
    if (p.colour != 0 && p.colour != 1) bad(kPageHeaderField, Fmt("colour %d", p.colour));
    if (p.compression > 4) bad(kPageHeaderField, Fmt("compression mode %d", p.compression));
    if (!job->faxForm) {
      if (p.bitsPerSample != job->bitsPerPixel) {
        bad(kPageHeaderVsJob, Fmt("%d bits per sample, the job header says BITSPERPIXEL=%d", p.bitsPerSample,
                                  job->bitsPerPixel));
      }
      if (autoSelect && p.tray > 1) {
        bad(kPageHeaderVsJob, Fmt("tray %d in a job with automatic tray selection (0 or 1 expected)", p.tray));
      }
    }
    // The first page sets the job's mode, whatever its value, and later pages are compared with
    // it; -1 means no page yet.
    if (job->compressMode < 0) {
      job->compressMode = p.compression;
    } else if (p.compression != job->compressMode) {
      bad(kPageHeaderVsJob, Fmt("compression mode %d, the job's first page has %d", p.compression, job->compressMode));
    }
  }

  void Deliver(Page& p) {
    // Counted before the callback, so within it job.pages equals the index of the page, and the
    // next page header takes pages + 1.
    ++job->pages;
    lastPage = p.index;
    if (cb.page) cb.page(cb.context, *job, p);
  }

  bool FinishPage() {
    if (Avail() < pendingBytes) return false;
    // The page is moved out and pending cleared before decoding, which puts Run back to looking
    // for units once this returns.
    Page p = std::move(*pending);
    pending.reset();
    p.streamBytes = static_cast<std::uint32_t>(pendingBytes - kPageHeaderBytes);
    p.complete = true;
    // A mode above 4 already has its finding from CheckPageHeader. The data is not decoded, but it
    // is still used, so the next unit is found in its place.
    if (p.compression <= 4) {
      DecodePageData(cfg, *job, p, Head() + kPageHeaderBytes, pendingBytes - kPageHeaderBytes, &PageFinding, this);
    }
    // Only after decoding, which reads the record through Head and places its findings at the
    // record's offset.
    Use(pendingBytes);
    Deliver(p);
    return true;
  }

  // ---- PJL sections ----
  void BeginSection(Entry e, std::size_t tokenBytes) {
    // Junk is reported first, while the job it belongs to is still open; the first line of the
    // section may close that job.
    FlushJunk();
    sectionStart = Offset();
    Use(tokenBytes);
    mode = Mode::kSection;
    section = Section::kUnknown;
    entry = e;
    sectionLines = 0;
  }

  // A UEL inside a section ends it.
  void EndSection() {
    // Called after the exit has been used, so Offset is already past it, which EndTrailer relies
    // on for the byte count.
    switch (section) {
      case Section::kPreamble:
        if (!preambleEoj) JobFinding(kHeaderPreamble, "the preamble has no \"@PJL EOJ\" line");
        break;
      case Section::kQueue:
        break;
      case Section::kWakeup:
        padding = true;
        break;
      case Section::kHeader:
        if (job) {
          JobFinding(kHeaderMissingLine, "the job header ends without \"@PJL ENTER LANGUAGE=TXGDI\"");
          // The job cannot take pages without ENTER LANGUAGE, so it ends here and a page record
          // that follows opens a fax job of its own.
          CloseJob();
        }
        break;
      case Section::kTrailer:
        EndTrailer();
        break;
      case Section::kUnknown:
      case Section::kSkip:
        break;
    }
    mode = Mode::kBinary;
  }

  void Line(std::string_view line) {
    ++sectionLines;
    // This test comes before the section is known, so a stray line at the start does not decide
    // what kind of section it is.
    if (!StartsWith(line, "@PJL")) {
      JobFinding(kPjlLineNotPjl, "a line of a PJL section does not start with @PJL: \"" + ShowLine(line) + "\"");
      return;
    }
    if (section == Section::kUnknown) {
      FirstLine(line);
      return;
    }
    switch (section) {
      case Section::kPreamble:
        if (line == "@PJL EOJ" && !preambleEoj) {
          preambleEoj = true;
        } else {
          JobFinding(kHeaderPreamble, "unexpected line in the preamble: \"" + ShowLine(line) + "\"");
        }
        break;
      case Section::kQueue:
        JobFinding(kPjlUnexpectedLine, "unexpected line after the queue line: \"" + ShowLine(line) + "\"");
        break;
      case Section::kWakeup:
        if (line != "@PJL PREHEAT" && line != "@PJL EOJ" && !StartsWith(line, "@PJL SET TIMEOUT=")) {
          JobFinding(kPjlUnexpectedLine, "unexpected line in a wake-up request: \"" + ShowLine(line) + "\"");
        }
        break;
      case Section::kHeader:
        HeaderLine(line);
        break;
      case Section::kTrailer:
        TrailerLine(line);
        break;
      default:
        break;
    }
  }

  void FirstLine(std::string_view line) {
    // The kind of section is settled by its first line together with entry and the open job. The
    // order of the tests matters: a reset and a bare "@PJL" is tried as a trailer before the same
    // line is taken as the start of a job header.
    if (line == "@PJL CANCEL") {
      if (job) AbandonJob("the job was cancelled");
      if (entry != Entry::kResetUel) JobFinding(kHeaderPreamble, "the preamble does not start with the reset");
      section = Section::kPreamble;
      preambleSeen = true;
      preambleEoj = false;
      // The byte count of the document begins with the preamble. Because preambleSeen is set,
      // JobLine leaves this start alone when the header follows.
      docStart = sectionStart;
      excluded = 0;
      return;
    }
    // A wake-up request (the preheat job) stands between jobs.
    if (line == "@PJL WAKEUP" && !job) {
      section = Section::kWakeup;
      if (cb.wakeup) cb.wakeup(cb.context);
      return;
    }
    if (StartsWith(line, "@PJL SET SPOOLERJOB = ")) {
      // The prefix is 22 characters long; the number after it must have 3 to 9 digits.
      if (!Digits(line.substr(22), 3, 9)) JobFinding(kPjlUnexpectedLine, "queue line \"" + ShowLine(line) + "\"");
      if (job) AbandonJob("the queue block follows");
      section = Section::kQueue;
      return;
    }
    if (entry == Entry::kResetUel && line == "@PJL") {
      // The trailer is accepted only once the header was read to its end. A fax job has no header
      // steps, so it is tested separately below.
      if (job && !job->faxForm && headerStep < 0) {
        section = Section::kTrailer;
        return;
      }
      if (job && job->faxForm) {
        section = Section::kTrailer;
        return;
      }
      JobFinding(kTrailerBad, "a trailer without a job (an extra trailer)");
      section = Section::kSkip;
      return;
    }
    if (line == "@PJL" || StartsWith(line, "@PJL JOB")) {
      if (job) AbandonJob("a new job header starts");
      OpenJob(false);
      if (entry == Entry::kResetUel) JobFinding(kPjlUnexpectedLine, "the job header starts with a reset");
      section = Section::kHeader;
      headerStep = 0;
      if (line == "@PJL") return;
      JobFinding(kHeaderMissingLine, "the \"@PJL\" line before the job line is missing");
      // The job line was met where "@PJL" should stand. After the finding it is handled as the job
      // line, so the rest of the header is still checked.
      HeaderLine(line);
      return;
    }
    JobFinding(kPjlUnexpectedLine, "a PJL section starts with \"" + ShowLine(line) + "\"");
    section = Section::kSkip;
  }

  void HeaderLine(std::string_view line) {
    // headerStep walks through the fixed part of the header. A missing TIMEOUT or missing comments
    // are reported once, and the line that came instead falls through to the next test, so it is
    // still read for what it is.
    if (headerStep == 0) {
      if (!StartsWith(line, "@PJL JOB ")) {
        JobFinding(kHeaderMissingLine, "expected the job line, got \"" + ShowLine(line) + "\"");
        section = Section::kSkip;
        return;
      }
      JobLine(line.substr(9));
      headerStep = 1;
      return;
    }
    if (headerStep == 1) {
      headerStep = 2;
      if (StartsWith(line, "@PJL SET TIMEOUT=")) {
        Setting("TIMEOUT", std::string(line.substr(17)));
        if (!Int(line.substr(17), 0, 2147483647)) JobFinding(kHeaderBadValue, "TIMEOUT \"" + Show(line.substr(17)) + "\"");
        return;
      }
      JobFinding(kHeaderMissingLine, "the TIMEOUT line is missing");
    }
    if (headerStep >= 2 && headerStep < 2 + kCommentCount) {
      if (StartsWith(line, "@PJL COMMENT")) {
        // The text starts after the blank at index 12. A bare "@PJL COMMENT" is an empty comment
        // and still fills its position, which keeps the later ones in step.
        std::string_view v = line.size() > 12 && line[12] == ' ' ? line.substr(13) : std::string_view();
        if (line.size() > 12 && line[12] != ' ') JobFinding(kHeaderBadValue, "\"" + ShowLine(line) + "\"");
        Comment(headerStep - 2, v);
        ++headerStep;
        return;
      }
      JobFinding(kHeaderMissingLine, Fmt("only %d of the %d COMMENT lines", headerStep - 2, kCommentCount));
      // Jumps to step 13, where no more comments are expected; one that comes later is reported as
      // an unexpected line.
      headerStep = 2 + kCommentCount;
    }
    if (line == "@PJL ENTER LANGUAGE=TXGDI") {
      EnterLanguage();
      return;
    }
    if (StartsWith(line, "@PJL SET ")) {
      SetLineText(line.substr(9));
      return;
    }
    JobFinding(kPjlUnexpectedLine, "unexpected header line \"" + ShowLine(line) + "\"");
  }

  void JobLine(std::string_view rest) {
    job->jobLine = std::string(rest);
    std::string_view name;
    if (rest == "TYPE=STOREPRN") {
      Setting("JOB", "TYPE=STOREPRN");
    } else if (StartsWith(rest, "NAME=\"")) {
      std::size_t close = rest.find('"', 6);
      if (close == std::string_view::npos) {
        JobFinding(kHeaderBadValue, "the job name has no closing quote");
      } else {
        // Six characters, NAME= and the opening quote, stand before the name.
        name = rest.substr(6, close - 6);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after != " TYPE=PCPRN") {
          JobFinding(kHeaderBadValue, "job line ends in \"" + Show(after) + "\"");
        }
      }
      Setting("JOB", std::string(rest));
    } else {
      JobFinding(kHeaderBadValue, "job line \"" + Show(rest) + "\"");
      Setting("JOB", std::string(rest));
    }
    job->name = std::string(name);
    // Copies sent as separate jobs: "<tag>-0", "<tag>-1", ..., "<tag>-END".
    std::size_t dash = name.rfind('-');
    if (dash != std::string_view::npos && !lastCopyEnded && !lastTag.empty() && name.substr(0, dash) == lastTag &&
        (name.substr(dash + 1) == "END" || Digits(name.substr(dash + 1), 1, 4))) {
      // OpenJob has already raised the number, so taking it back gives the copy the number of the
      // job before: after job 1 "doc-0", the job "doc-1" is opened as 2 and becomes 1 again, copy
      // 2. docStart stays as it is, so the byte count runs on over all the copies.
      job->number = --jobNumber;  // the same job, its next copy
      job->copy = lastCopy + 1;
      // Indexes in the name count from 0 and copies from 1, so the index of this copy equals the
      // number of the last one: "doc-1" must follow copy 1.
      if (name.substr(dash + 1) != "END" && *Int(name.substr(dash + 1), 0, 9999) != lastCopy) {
        JobFinding(kHeaderBadValue, Fmt("copy index %s after copy %d", std::string(name.substr(dash + 1)).c_str(), lastCopy));
      }
    } else if (!preambleSeen) {
      // Without a preamble the document starts at the exit that opened this header, and requests
      // seen earlier no longer count as excluded.
      docStart = sectionStart;
      excluded = 0;
    }
  }

  void Comment(int index, std::string_view v) {
    const auto& c = kComments[index];
    Setting(std::string("COMMENT.") + c.name, std::string(v));
    // A comment over its limit is a finding, but it has been stored in full above and is still
    // interpreted below.
    if (v.size() > c.limit) JobFinding(kHeaderBadValue, Fmt("%s comment of %zu bytes (at most %zu)", c.name, v.size(), c.limit));
    switch (index) {
      case 1:
        job->title = std::string(v);
        break;
      case 7:
        if (!(v.size() == 10 && Digits(v.substr(0, 4), 4, 4) && v[4] == '/' && Digits(v.substr(5, 2), 2, 2) &&
              v[7] == '/' && Digits(v.substr(8, 2), 2, 2))) {
          JobFinding(kHeaderBadValue, "date comment \"" + Show(v) + "\"");
        }
        break;
      case 8:
        // The form is hh:mm:ss: and two or three digits for the fraction, which gives the 11 or 12
        // bytes. The size is tested first because the characters are then read by index.
        if (!(v.size() >= 11 && v.size() <= 12 && Digits(v.substr(0, 2), 2, 2) && v[2] == ':' &&
              Digits(v.substr(3, 2), 2, 2) && v[5] == ':' && Digits(v.substr(6, 2), 2, 2) && v[8] == ':' &&
              Digits(v.substr(9), 2, 3))) {
          JobFinding(kHeaderBadValue, "time comment \"" + Show(v) + "\"");
        }
        break;
      case 9: {
        std::optional<long> order, options;
        if (StartsWith(v, "JBIG,")) {
          std::string_view rest = v.substr(5);
          std::size_t comma = rest.find(',');
          if (comma != std::string_view::npos) {
            order = Int(rest.substr(0, comma), 0, 255);
            options = Int(rest.substr(comma + 1), 0, 255);
          }
        }
        // A text under 10 bytes is refused even when both numbers can be read: "JBIG,16,64" has 10
        // and passes, "JBIG,0,64" has 9. The job then keeps its defaults, order 0 and options 8.
        if (!order || !options || v.size() < 10) {
          JobFinding(kHeaderBadValue, "JBIG comment \"" + Show(v) + "\"");
        } else {
          job->jbigOrder = static_cast<int>(*order);
          job->jbigOptions = static_cast<int>(*options);
          if (*options != 8 && *options != 64) {
            JobFinding(kHeaderBadValue, Fmt("JBIG options %ld (8 or 64)", *options));
          }
        }
        break;
      }
      case 10:
        if (StartsWith(v, "Copies,") && Int(v.substr(7), 1, 32767)) {
          // This is the count named in the comment; the COPIES and QTY settings are checked and
          // stored but do not change it.
          job->copies = static_cast<int>(*Int(v.substr(7), 1, 32767));
        } else {
          JobFinding(kHeaderBadValue, "copies comment \"" + Show(v) + "\"");
        }
        break;
      default:
        break;
    }
  }

  void SetLineText(std::string_view text) {
    // Matched whole because of its blanks: the split at "=" below would give the name "ENCRYPTION
    // " with a trailing blank, which no row has.
    if (text == "ENCRYPTION = SSL") {
      SetValue(*std::find_if(std::begin(kSetLines), std::end(kSetLines),
                             [](const SetLine& r) { return std::strcmp(r.name, "ENCRYPTION") == 0; }),
               "SSL", 49);
      job->encrypted = true;
      return;
    }
    if (StartsWith(text, "ENCRYPTION")) job->encrypted = true;  // framed as encrypted; the form is reported below
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
      JobFinding(kHeaderBadValue, "SET line without \"=\": \"" + ShowLine(text) + "\"");
      return;
    }
    std::string_view name = text.substr(0, eq), value = text.substr(eq + 1);
    const SetLine* rule = nullptr;
    for (const auto& r : kSetLines) {
      if (name == r.name) rule = &r;
    }
    if (!rule) {
      JobFinding(kPjlUnexpectedLine, "unknown header setting \"" + Show(name) + "\"");
      return;
    }
    int rank = rule->rank;
    bool pay = std::find(seen.begin(), seen.end(), "FAUTHCODE") != seen.end();
    // After FAUTHCODE the first USERNAME and ACCTPASS are the pay-print pair and take ranks 16 and
    // 17. A second pair then gets 31 and 32 from the table, so both can stand in one header
    // without an order finding.
    if (name == "USERNAME" && pay && !payUser) rank = 16, payUser = true;
    else if (name == "ACCTPASS" && pay && payUser && !payPass) rank = 17, payPass = true;
    if (std::strcmp(rule->name, "ENCRYPTION") == 0) {
      JobFinding(kHeaderBadValue, "ENCRYPTION line other than \"ENCRYPTION = SSL\"");
    }
    SetValue(*rule, value, rank);
  }

  void SetValue(const SetLine& rule, std::string_view value, int rank) {
    // The user name of the pay-print pair is hidden too, although its table row, shared with the
    // accounting pair, is not marked secret.
    bool secret = rule.secret || (rank == 16);
    if (rank <= lastRank) {
      JobFinding(kHeaderOrder, Fmt("%s comes after a line that belongs after it, or twice", rule.name));
    }
    // The highest rank is kept after a line out of order. With DUPLEX (43) and then DENSITY (41),
    // DENSITY is reported and the mark stays at 43, so AUTOSELECT (42) after them is reported too.
    lastRank = std::max(lastRank, rank);
    if (!Allowed(rule, value)) {
      JobFinding(kHeaderBadValue, Fmt("%s=%s", rule.name, secret ? "(hidden)" : Show(value).c_str()));
    }
    // Noted even when the value was refused, so a bad line is not reported as missing as well.
    seen.emplace_back(rule.name);
    Setting(rule.name, secret ? "(hidden)" : std::string(value));
    std::string_view name = rule.name;
    if (name == "RESOLUTION") job->resolution = static_cast<int>(Int(value, 0, 99999).value_or(0));
    if (name == "BITSPERPIXEL") job->bitsPerPixel = value == "2" ? 2 : 1;
    if (name == "DUPLEX") job->duplex = value == "ON";
    if (name == "AUTOSELECT") job->autoSelect = autoSelect = value == "ON";
    if (name == "DUPLEXTYPE") job->shortEdge = value == "CALENDAR";
    if (name == "JOBNAME") {
      if (!ValidUtf8(value)) JobFinding(kHeaderBadValue, "JOBNAME is not UTF-8");
      bool stored = std::find(seen.begin(), seen.end(), "HOLDTYPE") != seen.end();
      // The 63-byte limit holds for the name in the ANSI code page, one
      // character per byte; in UTF-8 a character may take up to 3 bytes.
      std::size_t chars = static_cast<std::size_t>(std::count_if(
          value.begin(), value.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
      // The value still has its two quotes, so 65 here means 63 characters of name. For a stored
      // job the limit is not applied.
      if (!stored && chars > 65) JobFinding(kHeaderBadValue, Fmt("JOBNAME of %zu characters (at most 63)", chars - 2));
    }
  }

  void Setting(std::string name, std::string value) {
    if (job->settings.size() < kMaxSettings) job->settings.emplace_back(std::move(name), std::move(value));
  }

  bool Seen(const char* name) const { return std::find(seen.begin(), seen.end(), name) != seen.end(); }

  void EnterLanguage() {
    if (headerStep < 2 + kCommentCount) {
      JobFinding(kHeaderMissingLine, "the header ends before its COMMENT lines");
    }
    for (const auto& r : kSetLines) {
      // Rules that span several lines can only be judged now that the whole header is known: the
      // required lines, and the pairs and groups below.
      if (r.required && !Seen(r.name)) JobFinding(kHeaderMissingLine, Fmt("the %s line is missing", r.name));
    }
    bool stored = job->jobLine == "TYPE=STOREPRN";
    if (stored != Seen("HOLDTYPE")) {
      JobFinding(kHeaderBadValue, stored ? "a stored job without HOLDTYPE" : "HOLDTYPE in a job that is not stored");
    }
    if (Seen("HOLDTYPE") && !Seen("HOLD")) JobFinding(kHeaderMissingLine, "the HOLD line is missing");
    if (Seen("HOLDKEY") != Seen("HOLDLIMIT")) JobFinding(kHeaderMissingLine, "HOLDKEY and HOLDLIMIT come together");
    if (Seen("FAUTHCODE") && !(Seen("ORDERNO") && payUser && payPass)) {
      JobFinding(kHeaderMissingLine, "pay-print lines without ORDERNO, USERNAME or ACCTPASS");
    }
    if (Seen("USERNAME") && !Seen("ACCTPASS")) JobFinding(kHeaderMissingLine, "USERNAME without ACCTPASS");
    headerStep = -1;  // pages follow
    sawHeader = true;
    section = Section::kUnknown;
    // Page records follow the line directly, without an exit, so the section ends here and not in
    // EndSection.
    mode = Mode::kBinary;
    if (cb.job) cb.job(cb.context, *job);
  }

  void TrailerLine(std::string_view line) {
    if (job->faxForm) {
      // The blanks in the line are part of the match. In a fax job this is the one line the
      // trailer may have, and only once.
      if (line == "@PJL EOJ TYPE =  PCFAX" && !trailerEoj) {
        trailerEoj = true;
      } else {
        JobFinding(kTrailerBad, "fax trailer line \"" + ShowLine(line) + "\"");
      }
      return;
    }
    if (trailerEoj) {
      JobFinding(kTrailerBad, "a line after EOJ: \"" + ShowLine(line) + "\"");
      return;
    }
    if (StartsWith(line, "@PJL EOJ")) {
      std::string_view rest = line.substr(8);
      if (!(rest.empty() || rest == " TYPE=STOREPRN" || rest == " TYPE=PCPRN   ")) {
        JobFinding(kTrailerBad, "EOJ line \"" + ShowLine(line) + "\"");
      } else if (rest == " TYPE=STOREPRN" && job->jobLine != "TYPE=STOREPRN") {
        JobFinding(kTrailerBad, "EOJ of a stored job ends a job that is not stored");
      } else if (rest == " TYPE=PCPRN   " && job->jobLine.find(" TYPE=PCPRN") == std::string::npos) {
        JobFinding(kTrailerBad, "EOJ TYPE=PCPRN ends a job whose job line has no TYPE=PCPRN");
      }
      // Only a count of steps is needed: step 4 is reached by TIMEOUT=5, which in turn needs the
      // title and the page total before it.
      if (trailerStep < 4) JobFinding(kTrailerBad, "trailer lines are missing before EOJ");
      trailerEoj = true;
      return;
    }
    switch (trailerStep) {
      case 0:
        if (StartsWith(line, "@PJL COMMENT ") || line == "@PJL COMMENT") {
          std::string_view title = line.size() > 13 ? line.substr(13) : std::string_view();
          if (title != job->title) {
            JobFinding(kTrailerBad, "the trailer's title \"" + Show(title) + "\" is not the header's");
          }
          trailerStep = 1;
          return;
        }
        break;
      case 1:
        if (StartsWith(line, "@PJL COMMENT TOTAL,") && line.size() > 25 && line.substr(line.size() - 6) == ",PAGES") {
          // 19 characters stand before the number and 6 after it, 25 in all: the line with
          // TOTAL,3,PAGES is 26 long and leaves the one digit. The size test above keeps the
          // length from wrapping below zero.
          auto n = Int(line.substr(19, line.size() - 25), 0, 2147483647);
          if (n) {
            job->totalPages = static_cast<int>(*n);
            trailerStep = 2;
            return;
          }
        }
        break;
      case 2:
        // The alignment line is optional, so at step 2 any other line falls through and is tried
        // as the TIMEOUT line.
        if (line == "@PJL COMMENT DATA ALIGNMENT 512") {
          job->alignmentLine = true;
          trailerStep = 3;
          return;
        }
        [[fallthrough]];
      case 3:
        if (line == "@PJL SET TIMEOUT=5") {
          trailerStep = 4;
          return;
        }
        break;
      default:
        break;
    }
    JobFinding(kTrailerBad, "unexpected trailer line \"" + ShowLine(line) + "\"");
  }

  void EndTrailer() {
    if (!job) return;
    if (!trailerEoj) JobFinding(kTrailerBad, "the trailer has no EOJ line");
    if (!job->faxForm) {
      // The byte count the writer keeps: the document from its first byte,
      // without the requests the port added.
      std::uint64_t end = Offset();
      job->bytes = end - docStart - excluded;
      if (job->alignmentLine) {
        // The line is right when the job would have ended on a boundary without it: 1057 bytes
        // less the 33 of the line is 1024, twice 512. Without the line the total itself must not
        // be a multiple of 512.
        if (job->bytes < kAlignmentLineBytes || (job->bytes - kAlignmentLineBytes) % 512 != 0) {
          JobFinding(kAlignment, Fmt("the alignment line stands in a job of %llu bytes that did not need it",
                                     static_cast<unsigned long long>(job->bytes)));
        }
      } else if (job->bytes % 512 == 0) {
        JobFinding(kAlignment, Fmt("the job ends on a 512-byte boundary (%llu bytes) without the alignment line",
                                   static_cast<unsigned long long>(job->bytes)));
      }
    }
    job->trailer = true;
    CloseJob();
  }

  // ---- the loop ----
  FeedResult Run() {
    for (;;) {
      // A page whose header has been read is finished before anything else is looked at. SetHold
      // therefore does not stop it, and bytes of its data are not mistaken for requests.
      if (pending) {
        if (!FinishPage()) return FeedResult::kNeedMore;
        continue;
      }
      if (Avail() == 0) return FeedResult::kNeedMore;
      // Requests stand between units, in either mode.
      if (Head()[0] == 0x0B) {
        int m = Match(kStatusRequest, sizeof kStatusRequest);
        // Part of a request may be here, so nothing is decided yet. If the input ends like this,
        // End turns the bytes into a finding.
        if (m < 0) return FeedResult::kNeedMore;
        if (m > 0) {
          FlushJunk();
          Use(sizeof kStatusRequest);
          excluded += sizeof kStatusRequest;
          if (cb.request) cb.request(cb.context, Request::kStatus);
          continue;
        }
      }
      if (mode == Mode::kBinary && Head()[0] == 0x1B) {
        int m = Match(kCapabilityRequest, 42);
        // The request begins with the exit, so a short match may still turn into a job header.
        // Once the input has ended no more bytes can decide it, and an exit at the very end must
        // be read as an exit.
        if (m < 0 && !ended) return FeedResult::kNeedMore;
        if (m > 0) {
          FlushJunk();
          Use(42);
          if (cb.request) cb.request(cb.context, Request::kCapability);
          continue;
        }
      }
      // A printer waiting for paper still reads the job's PJL and answers
      // requests: only a page waits. Once the input ended nothing waits.
      if (hold && !ended && AtPageRecord()) return FeedResult::kHeld;
      if (mode == Mode::kBinary) {
        if (!Binary()) return FeedResult::kNeedMore;
      } else {
        if (!SectionStep()) return FeedResult::kNeedMore;
      }
    }
  }

  bool AtPageRecord() const {
    // Five bytes are enough to know a page record. With fewer, Binary cannot read it either and
    // waits for more, so a page does not slip past a hold.
    return mode == Mode::kBinary && Avail() >= 5 && std::memcmp(Head(), "\033EGDI", 5) == 0;
  }

  // One binary unit; false when more bytes are needed.
  bool Binary() {
    const std::uint8_t* h = Head();
    // Zero bytes after a wake-up request are used without a finding. The first other byte ends
    // this, and zeros after that are junk again.
    if (padding && h[0] == 0) {
      std::size_t i = 1;
      while (i < Avail() && Head()[i] == 0) ++i;
      Use(i);
      return true;
    }
    padding = false;
    if (h[0] == 0x1B) {
      if (Avail() < 2) return false;
      if (h[1] == 'E') {
        static const std::uint8_t kGdi[4] = {'G', 'D', 'I', 0};
        if (Avail() < 6) return false;
        if (std::memcmp(h + 2, kGdi, 3) == 0) {
          FlushJunk();
          return PageHeader();
        }
        if (Avail() < 2 + kUel.size()) return false;
        if (std::memcmp(h + 2, kUel.data(), kUel.size()) == 0) {
          BeginSection(Entry::kResetUel, 2 + kUel.size());
          return true;
        }
      } else {
        // While the bytes present still agree with the exit, the rest is awaited. A first
        // difference sends the escape to SkipJunk.
        if (Avail() < kUel.size() && std::memcmp(h, kUel.data(), Avail()) == 0) return false;
        if (Avail() >= kUel.size() && std::memcmp(h, kUel.data(), kUel.size()) == 0) {
          BeginSection(Entry::kUel, kUel.size());
          return true;
        }
      }
    }
    SkipJunk();
    return true;
  }

  bool SectionStep() {
    const std::uint8_t* h = Head();
    if (h[0] == 0x1B) {
      int m = Match(kUel.data(), kUel.size());
      if (m < 0) return false;
      if (m > 0) {
        Section was = section;
        int lines = sectionLines;
        std::uint64_t start = sectionStart;
        if (was == Section::kUnknown && lines == 0) {
          // An exit right after an exit: a new section starts here.
          sectionStart = Offset();
          Use(kUel.size());
          return true;
        }
        Use(kUel.size());
        EndSection();
        // The port's queue block does not count in the job's bytes. Taken after the exit was used,
        // the difference covers the block with both its exits; start was saved before EndSection
        // could change the state.
        if (was == Section::kQueue) excluded += Offset() - start;
        mode = Mode::kBinary;
        return true;
      }
      // A reset or other escape inside a section ends it without its exit.
      JobFinding(kPjlUnexpectedLine, "a PJL section is cut by an escape that is not the exit");
      if (section == Section::kHeader && job) {
        JobFinding(kHeaderMissingLine, "the job header ends without \"@PJL ENTER LANGUAGE=TXGDI\"");
        CloseJob();
      }
      // The escape is not used, so Binary sees it next and can read it as a page record or a
      // reset.
      mode = Mode::kBinary;
      return true;
    }
    std::size_t n = Avail();
    if (skipLine) {
      std::size_t i = 0;
      while (i < n && h[i] != 0x1B && !(h[i] == '\r' && i + 1 < n && h[i + 1] == '\n')) ++i;
      if (i == n) {
        // The last byte is kept because it may be the CR of a CR LF whose LF comes with the next
        // chunk.
        Use(n > 1 ? n - 1 : 0);
        return false;
      }
      skipLine = false;
      // An escape stays at the head to be read as a possible exit; a line end is used with its two
      // bytes.
      Use(h[i] == 0x1B ? i : i + 2);
      return true;
    }
    // A line: up to CR LF, or cut at an escape.
    std::size_t end = 0;
    while (end < n && end < kMaxLine) {
      if (h[end] == '\r' && end + 1 < n && h[end + 1] == '\n') break;
      if (h[end] == 0x1B) break;
      // A CR as the last byte here may be half of a CR LF, so the line waits for one more byte.
      if (h[end] == '\r' && end + 1 == n) return false;
      ++end;
    }
    if (end == n && n < kMaxLine) return false;
    std::string_view line(reinterpret_cast<const char*>(h), end);
    // This test must come before h[end] is read below: when exactly kMaxLine bytes are here, end
    // equals n and there is no such byte.
    if (end >= kMaxLine) {
      JobFinding(kPjlLineTooLong, Fmt("a PJL line longer than %zu bytes", kMaxLine));
      Use(end);
      skipLine = true;
      return true;
    }
    if (h[end] == 0x1B) {
      JobFinding(kPjlLineTooLong, "a PJL line without CR LF: \"" + ShowLine(line) + "\"");
      // Only the text before the escape is used, and it is not interpreted. The next step reads
      // the escape as the section's exit or as a cut.
      Use(end);
      return true;
    }
    std::string copy(line);
    Use(end + 2);
    Line(copy);
    return true;
  }
};

Decoder::Decoder() = default;
Decoder::~Decoder() = default;

void Init(Decoder* d, const Config& config, const Callbacks& callbacks) {
  // A new state replaces the old one, so offsets, job numbers, findings and any unfinished job
  // start afresh. A job open at that moment brings no jobEnd.
  d->state = std::make_unique<DecoderState>();
  d->state->cfg = config;
  d->state->cb = callbacks;
}

FeedResult Feed(Decoder* d, const std::uint8_t* data, std::size_t size) {
  DecoderState& s = *d->state;
  if (s.ended) return FeedResult::kNeedMore;
  // Drop what was used before appending, so the buffer holds one unit at most.
  if (s.pos > 0 && (s.pos >= s.buf.size() || s.pos > (1u << 16))) {
    // Used bytes are dropped only when nothing else is left or more than 65536 have gathered,
    // which saves moving the rest on every small chunk. base rises by the same amount, so stream
    // offsets do not change.
    s.buf.erase(s.buf.begin(), s.buf.begin() + static_cast<std::ptrdiff_t>(s.pos));
    s.base += s.pos;
    s.pos = 0;
  }
  if (size) s.buf.insert(s.buf.end(), data, data + size);
  return s.Run();
}

void End(Decoder* d) {
  DecoderState& s = *d->state;
  if (s.ended) return;
  s.ended = true;
  s.hold = false;
  // With ended set and hold cleared this pass reads all units that are whole. What is left in the
  // buffer after it is the cut-off end of the input.
  s.Run();
  if (s.pending) {
    Page p = std::move(*s.pending);
    s.pending.reset();
    // Counts only data bytes that arrived: with 1034 bytes of a 5034-byte record here, 1034 - 34 =
    // 1000. The page is delivered with complete false and its data is not decoded.
    p.streamBytes = static_cast<std::uint32_t>(std::min<std::size_t>(s.Avail(), s.pendingBytes) - std::min<std::size_t>(s.Avail(), kPageHeaderBytes));
    p.findings.push_back(s.Make(kTruncatedPage, p.index,
                                Fmt("the input ends inside the page: %zu of %zu bytes of the record", s.Avail(),
                                    s.pendingBytes)));
    s.Use(s.Avail());
    s.Deliver(p);
  } else if (s.Avail() > 0 && s.mode == Mode::kBinary) {
    // Inside a job, a reset with less than a page header behind it is taken as a page cut short.
    // Other leftovers join the junk, so that together with bytes skipped just before they make one
    // finding.
    if (s.Head()[0] == 0x1B && s.Avail() < kPageHeaderBytes && s.Avail() >= 2 && s.Head()[1] == 'E' &&
        s.job) {
      s.JobFinding(kTruncatedPage, Fmt("the input ends inside a page header (%zu bytes)", s.Avail()));
    } else {
      if (s.junkBytes == 0) s.junkStart = s.Offset();
      s.junkBytes += s.Avail();
    }
    s.Use(s.Avail());
  }
  // Before the job is given up below, so that the junk finding still lands in its list.
  s.FlushJunk();
  if (s.mode == Mode::kSection) {
    s.JobFinding(kTruncatedPjl, "the input ends inside a PJL section");
    if (s.Avail()) s.Use(s.Avail());
  }
  if (s.job) {
    // A header step of -1, or a page already read, means the job got past its header.
    s.AbandonJob(s.job->pages || s.headerStep < 0 ? "the input ends" : "the input ends inside the job header");
  }
}

void SetHold(Decoder* d, bool hold) { d->state->hold = hold; }

std::size_t Buffered(const Decoder* d) { return d->state->Avail(); }

const std::vector<Finding>& StreamFindings(const Decoder* d) { return d->state->streamFindings; }

int FindingCount(const Decoder* d) { return d->state->findings; }

std::string Fmt(const char* format, ...) {
  // Longer text is cut at 511 bytes and still terminated. A stream text from Show fits: 80 bytes
  // at up to 4 characters each and the dots come to 323.
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

}  // namespace streamdecode
