// The stream decoder against streams built from the format in the test:
// every compression mode, AES, the two-bit form and blank pages decode to
// their pages bit for bit, also fed one byte at a time; each kind of damage
// gives its numbered finding.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include <streamdecode/streamdecode.h>

#include "stream_builder.h"

namespace {

using sb::Bytes;
namespace sd = streamdecode;

// The key and IV are the ones the stream builder encrypts with, so an encrypted job decodes unless
// a test changes one side: the wrong-key case changes the job, the no-key case clears haveKey
// here.
sd::Config Printer() {
  sd::Config c;
  c.haveKey = true;
  std::memcpy(c.key.data(), sb::kKey, 16);
  std::memcpy(c.iv.data(), sb::kIv, 16);
  return c;
}

// What one decoding run reported, filled by the callbacks in the order they fire. A repeated
// finding appears once in codes but each time in texts, while findings holds the decoder's own
// count, read after End.
struct Result {
  std::vector<sd::Job> jobs;  // as ended
  std::vector<sd::Page> pages;
  std::vector<sd::Request> requests;
  std::set<int> codes;
  std::string texts;
  int findings = 0;
  int wakeups = 0;
};

// Runs one stream through a fresh decoder. A chunk of 0 feeds the stream in a single call; any
// other value cuts it into pieces of that size, so a test can show that the result doesn't depend
// on where the cuts fall.
Result Decode(const Bytes& stream, sd::Config config = Printer(), std::size_t chunk = 0) {
  Result r;
  sd::Callbacks cb;
  // The callbacks are plain functions that capture nothing, so this pointer is their only way to
  // the result. It stays valid because the decoder is finished with before r is returned.
  cb.context = &r;
  cb.page = [](void* c, const sd::Job&, const sd::Page& p) { static_cast<Result*>(c)->pages.push_back(p); };
  cb.jobEnd = [](void* c, const sd::Job& j) { static_cast<Result*>(c)->jobs.push_back(j); };
  cb.request = [](void* c, sd::Request q) { static_cast<Result*>(c)->requests.push_back(q); };
  cb.wakeup = [](void* c) { ++static_cast<Result*>(c)->wakeups; };
  cb.finding = [](void* c, const sd::Finding& f) {
    auto* r = static_cast<Result*>(c);
    r->codes.insert(f.code);
    r->texts += "\n  F" + std::to_string(f.code) + ": " + f.text;
  };
  sd::Decoder d;
  sd::Init(&d, config, cb);
  // The step must not be 0, or the loop would never advance. For an empty stream the loop feeds
  // nothing and only End runs.
  if (chunk == 0) chunk = stream.size() ? stream.size() : 1;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    // The last piece may be shorter: 100 bytes in chunks of 37 are fed as 37, 37 and 26.
    sd::Feed(&d, stream.data() + at, std::min(chunk, stream.size() - at));
  }
  // A stream that just stops, such as one without its trailer, can only be recognised at its end,
  // so the count is taken after this call.
  sd::End(&d);
  r.findings = sd::FindingCount(&d);
  return r;
}

// Text for failure messages: the distinct codes in ascending order, then the full findings in the
// order they came.
std::string Codes(const Result& r) {
  std::string s;
  for (int c : r.codes) s += " F" + std::to_string(c);
  return s + r.texts;
}

void ExpectPages(const sb::JobSpec& spec, const Result& r) {
  // The loop below indexes the decoded pages by the positions in the spec, so a different count
  // has to stop here.
  ASSERT_EQ(r.pages.size(), spec.pages.size());
  for (std::size_t i = 0; i < spec.pages.size(); ++i) {
    const auto& p = r.pages[i];
    EXPECT_TRUE(p.decoded) << "page " << i + 1;
    EXPECT_EQ(p.width, spec.pages[i].width);
    EXPECT_EQ(p.height, spec.pages[i].height);
    // A blank page has no expected bits in its spec to compare with. Its size, decoded flag and
    // compression are still checked.
    if (!spec.pages[i].blank) {
      EXPECT_TRUE(p.image == spec.pages[i].bits) << "page " << i + 1 << " differs";
    }
    EXPECT_EQ(p.compression, spec.mode);
  }
}

TEST(StreamDecode, EveryModeDecodesToItsPages) {
  // The cases combine the five modes with the two option values, encryption and the two-bit form,
  // but not in full: two-bit pages, for example, appear only with modes 2, 3 and 4.
  struct Case {
    int mode, options;
    bool encrypt, twoBit;
  } cases[] = {{0, 8, false, false}, {1, 8, false, false}, {2, 8, false, false}, {3, 8, false, false},
               {4, 8, false, false}, {2, 64, false, false}, {3, 64, false, false}, {4, 64, true, false},
               {2, 8, true, false},  {3, 8, true, false},   {1, 64, true, false}, {0, 8, true, false},
               {2, 8, false, true},  {4, 64, true, true},   {3, 8, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " options " + std::to_string(c.options) +
                 (c.encrypt ? " encrypted" : "") + (c.twoBit ? " two-bit" : ""));
    sb::JobSpec spec = sb::TwoPageJob(c.mode, c.encrypt);
    spec.options = c.options;
    spec.twoBit = c.twoBit;
    Result r = Decode(sb::Job(spec));
    // The pages alone are not enough: a sound stream must also decode without a single finding.
    EXPECT_EQ(r.findings, 0) << Codes(r);
    ExpectPages(spec, r);
    // Guards the jobs[0] reads that follow.
    ASSERT_EQ(r.jobs.size(), 1u);
    EXPECT_TRUE(r.jobs[0].trailer);
    EXPECT_EQ(r.jobs[0].encrypted, c.encrypt);
    EXPECT_EQ(r.jobs[0].name, "Job1");
    EXPECT_EQ(r.jobs[0].jbigOptions, c.options);
    EXPECT_EQ(r.pages[0].encrypted, c.encrypt);
    // The decoder counts the black dots from the image it decoded, so its count must match one
    // taken from the source bits.
    EXPECT_EQ(r.pages[0].countedDots, sb::Dots(spec.pages[0].bits));
  }
}

TEST(StreamDecode, OneByteAtATimeGivesTheSamePages) {
  sb::JobSpec spec = sb::TwoPageJob(4, true);
  spec.options = 64;
  Bytes stream = sb::Job(spec);
  // One byte at a time splits each multi-byte field of the stream; 37 is odd, so its cuts drift
  // through the records instead of falling at the same place in each.
  Result whole = Decode(stream), bytewise = Decode(stream, Printer(), 1), odd = Decode(stream, Printer(), 37);
  for (const Result* r : {&bytewise, &odd}) {
    EXPECT_EQ(r->findings, 0) << Codes(*r);
    ExpectPages(spec, *r);
    ASSERT_EQ(r->jobs.size(), 1u);
    EXPECT_EQ(r->jobs[0].bytes, whole.jobs[0].bytes);
  }
  // One job with nothing around it accounts for the whole stream, so its byte count equals the
  // stream's length.
  EXPECT_EQ(whole.jobs[0].bytes, stream.size());
}

TEST(StreamDecode, BlankPagesAndRequestsBetweenUnits) {
  sb::JobSpec spec = sb::TwoPageJob(3, true);
  sb::PageSpec blank;
  blank.blank = true;
  blank.width = 256;
  blank.height = 96;
  // The blank page goes between the two printed ones, so decoding has to pick up again correctly
  // after a page without data. It becomes r.pages[1] below.
  spec.pages.insert(spec.pages.begin() + 1, blank);
  // A status request before each page and after the header, as the language
  // monitor sends them on USB, and a capability request before the job.
  Bytes req(sd::kStatusRequest, sd::kStatusRequest + 17);
  Bytes stream(sd::kCapabilityRequest, sd::kCapabilityRequest + 42);
  std::string h = sb::Header(spec);
  stream.insert(stream.end(), h.begin(), h.end());
  // Counts the header and page records but not the requests, because the trailer is built from the
  // job's own size.
  std::size_t jobBytes = h.size();
  for (const auto& p : spec.pages) {
    stream.insert(stream.end(), req.begin(), req.end());
    Bytes r = sb::PageRecord(spec, p);
    stream.insert(stream.end(), r.begin(), r.end());
    jobBytes += r.size();
  }
  std::string t = sb::Trailer(spec, jobBytes);
  stream.insert(stream.end(), t.begin(), t.end());
  Result r = Decode(stream, Printer(), 5);
  EXPECT_EQ(r.findings, 0) << Codes(r);
  ExpectPages(spec, r);
  EXPECT_TRUE(r.pages[1].blank);
  // The job is encrypted, but its blank page is reported as not encrypted.
  EXPECT_FALSE(r.pages[1].encrypted);
  // A blank page still gets a full white image: 256 / 8 = 32 bytes a row, times 96 rows, is 3072
  // zero bytes.
  EXPECT_EQ(std::count(r.pages[1].image.begin(), r.pages[1].image.end(), 0), 256 / 8 * 96);
  // One capability request before the job and one status request before each of the three pages.
  ASSERT_EQ(r.requests.size(), 4u);
  EXPECT_EQ(r.requests[0], sd::Request::kCapability);
  EXPECT_EQ(r.requests[1], sd::Request::kStatus);
  // The requests are not the job's bytes.
  EXPECT_EQ(r.jobs[0].bytes, jobBytes + t.size());
}

// The preheat job before a job: two wake-up requests with zero padding
// between them, no job of their own and nothing wrong.
TEST(StreamDecode, WakeupRequestsBeforeAJob) {
  // The first escape and the E are separate literals because \x takes in each hex digit that
  // follows, and E is one.
  const std::string wake =
      "\x1B" "E\x1B%-12345X@PJL WAKEUP\r\n@PJL PREHEAT\r\n@PJL SET TIMEOUT=5\r\n@PJL EOJ\r\n\x1B%-12345X";
  std::string preheat = wake + std::string(512, '\0') + wake;
  sb::JobSpec spec = sb::TwoPageJob();
  Bytes job = sb::Job(spec);
  Bytes stream(preheat.begin(), preheat.end());
  stream.insert(stream.end(), job.begin(), job.end());
  // Whole, one byte at a time and in hundreds, so that the 512 zeros and the wake-up text are also
  // met in pieces.
  for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
    Result r = Decode(stream, Printer(), chunk);
    EXPECT_EQ(r.findings, 0) << chunk << Codes(r);
    EXPECT_EQ(r.wakeups, 2) << chunk;
    ASSERT_EQ(r.jobs.size(), 1u) << chunk;
    // The wake-up requests use up no job number.
    EXPECT_EQ(r.jobs[0].number, 1);
    ExpectPages(spec, r);
  }
  // Zeros that follow no wake-up are junk as before.
  Bytes junk(16, 0);
  junk.insert(junk.end(), job.begin(), job.end());
  EXPECT_GT(Decode(junk).findings, 0);
}

TEST(StreamDecode, AlignmentRule) {
  // Titles of growing length until the job, without the alignment line,
  // would end on a 512-byte boundary: then the line must be there.
  // Uncompressed pages grow by 32 bytes a line and each title byte adds 3
  // bytes (header, JOBNAME, trailer), so every remainder is reached.
  for (int n = 0; n < 64 * 16; ++n) {
    sb::JobSpec spec = sb::TwoPageJob(0);
    spec.title = std::string(static_cast<std::size_t>(n % 57 + 1), 'a');  // JOBNAME "alice:" + title stays within 63
    spec.pages[0].height = static_cast<std::uint32_t>(8 + n / 64);
    // The bits have to follow the height at 32 bytes a row: 10 rows need 320 bytes.
    spec.pages[0].bits.resize(256 / 8 * spec.pages[0].height);
    // The body is built without a trailer so that the same bytes can be finished in two ways, with
    // the alignment line and without it.
    spec.trailer = false;
    Bytes body = sb::Job(spec);
    std::string plain = sb::Trailer(spec, body.size(), false);
    // The size that counts is the one without the line: a body of 4000 bytes and a plain trailer
    // of 96 would make 4096, which is 8 times 512, and so would need it.
    if ((body.size() + plain.size()) % 512 != 0) continue;
    Bytes without = body, with = body;
    without.insert(without.end(), plain.begin(), plain.end());
    std::string aligned = sb::Trailer(spec, body.size(), true);
    with.insert(with.end(), aligned.begin(), aligned.end());
    Result good = Decode(with), bad = Decode(without);
    EXPECT_EQ(good.findings, 0) << Codes(good);
    EXPECT_TRUE(good.jobs[0].alignmentLine);
    // Comparing the whole set shows that leaving out the line causes this finding and no other.
    EXPECT_EQ(bad.codes, std::set<int>{sd::kAlignment});
    // The line where it was not needed is a finding too.
    sb::JobSpec other = sb::TwoPageJob(2);
    Bytes o = sb::Job(other);
    std::string extra = "@PJL COMMENT DATA ALIGNMENT 512\r\n";
    // The two PJL lines take 30 bytes and the closing escape sequence 9, so the extra line goes in
    // 39 bytes before the end, just ahead of SET TIMEOUT.
    std::size_t at = o.size() - std::string("@PJL SET TIMEOUT=5\r\n@PJL EOJ\r\n").size() - 9;
    o.insert(o.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
    EXPECT_EQ(Decode(o).codes, std::set<int>{sd::kAlignment});
    // One size on the boundary is enough. The failure below is reached only when the loop found
    // none.
    return;
  }
  FAIL() << "no job size reached a 512-byte boundary";
}

// One damage each, with the finding it must give.
TEST(StreamDecode, DamageGivesItsFinding) {
  auto job = [](int mode, bool encrypt) { return sb::Job(sb::TwoPageJob(mode, encrypt)); };
  // Gives the offset of the first page record: the header's last line ends in these 7 characters.
  // The cases below add the field offsets within the record to it, with the page's data starting
  // at 34.
  auto headerEnd = [](const Bytes& s) {
    std::string text(s.begin(), s.end());
    return text.find("TXGDI\r\n") + 7;
  };
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    int code;
  } cases[] = {
      {"truncated page",
       [&] {
         Bytes s = job(2, false);
         // Keeps the 34-byte page header and 20 bytes of data, so the stream ends inside the first
         // page.
         s.resize(headerEnd(s) + 34 + 20);
         return s;
       },
       sd::kTruncatedPage},
      {"missing trailer",
       [&] {
         sb::JobSpec spec = sb::TwoPageJob(2);
         spec.trailer = false;
         return sb::Job(spec);
       },
       sd::kMissingTrailer},
      {"data size too small",
       [&] {
         Bytes s = job(2, false);
         std::size_t at = headerEnd(s) + 18;
         // Offset 18 is the low byte of the data size. With 10 bytes fewer, the decoder takes the
         // page to end before its JBIG data does.
         s[at] = static_cast<std::uint8_t>(s[at] - 10);
         return s;
       },
       sd::kJbigIncomplete},
      {"data size too large",
       [&] {
         Bytes s = job(0, false);
         std::size_t at = headerEnd(s) + 18;
         // An uncompressed page has one right size, given by its width and height, so 3 bytes more
         // can't fit.
         s[at] = static_cast<std::uint8_t>(s[at] + 3);
         return s;
       },
       sd::kUncompressedSize},
      {"wrong key",
       [&] {
         sb::JobSpec spec = sb::TwoPageJob(2, true);
         // The job is encrypted with a key the printer doesn't hold. Decrypting then yields noise,
         // which shows up as padding that makes no sense.
         spec.key = "AnotherKeyOf16By";
         return sb::Job(spec);
       },
       sd::kBadPadding},
      {"bad padding",
       [&] {
         // Padding bytes that disagree: encrypt without OpenSSL's padding.
         sb::JobSpec spec = sb::TwoPageJob(2, true);
         spec.pages.resize(1);
         Bytes data = sb::PageData(spec, spec.pages[0]);
         // Padding runs from 1 to 16 bytes and is never absent: 100 bytes of data get 12 bytes of
         // value 12, and 96 bytes get a full block of 16.
         std::size_t pad = 16 - data.size() % 16;
         Bytes padded = data;
         for (std::size_t i = 0; i < pad; ++i) padded.push_back(static_cast<std::uint8_t>(pad));
         // Changes the byte before the last, so that it no longer agrees with the last one, which
         // gives the padding length.
         padded[padded.size() - 2] ^= 0x40;
         EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
         EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(sb::kKey),
                            reinterpret_cast<const unsigned char*>(sb::kIv));
         // The data already fills whole blocks, so OpenSSL must not add a block of its own. Update
         // then writes out the full ciphertext and no final call is needed.
         EVP_CIPHER_CTX_set_padding(c, 0);
         Bytes cipher(padded.size());
         int n = 0;
         EVP_EncryptUpdate(c, cipher.data(), &n, padded.data(), static_cast<int>(padded.size()));
         EVP_CIPHER_CTX_free(c);
         Bytes s = sb::Job(spec);
         // In an encrypted page a 4-byte ciphertext length comes before the ciphertext. The
         // replacement is as long as what it overwrites, so nothing else in the job moves.
         std::size_t at = headerEnd(s) + 34 + 4;
         std::copy(cipher.begin(), cipher.end(), s.begin() + static_cast<std::ptrdiff_t>(at));
         return s;
       },
       sd::kBadPadding},
      {"ciphertext length",
       [&] {
         Bytes s = job(2, true);
         std::size_t at = headerEnd(s) + 34;
         // One AES block less: the length is still a multiple of 16 but no longer fits the page's
         // data size.
         s[at] = static_cast<std::uint8_t>(s[at] - 16);
         return s;
       },
       sd::kCipherLength},
      {"black dots",
       [&] {
         Bytes s = job(2, false);
         // Flipping the lowest bit puts the stated dot count off by one, and the image itself
         // stays intact.
         s[headerEnd(s) + 22] ^= 1;
         return s;
       },
       sd::kBlackDots},
      {"check value",
       [&] {
         sb::JobSpec spec = sb::TwoPageJob(3);
         spec.pages.resize(1);
         Bytes s = sb::Job(spec);
         std::string text(s.begin(), s.end());
         std::size_t trailer = text.find("\033E\033%-12345X@PJL\r\n@PJL COMMENT");
         // With only one page, its data ends where the trailer starts, so this hits the check
         // value in the last four bytes.
         s[trailer - 4] ^= 0x10;
         return s;
       },
       sd::kCheckValue},
      {"header out of order",
       [&] {
         std::string h = sb::Header(sb::TwoPageJob(2));
         std::string a = "@PJL SET DENSITY=4\r\n", b = "@PJL SET AUTOSELECT=OFF\r\n";
         // The two lines must stand next to each other in the header. Swapping them keeps its
         // length, so it can be copied over the job's own header.
         h.replace(h.find(a), a.size() + b.size(), b + a);
         Bytes s = job(2, false);
         std::copy(h.begin(), h.end(), s.begin());
         return s;
       },
       sd::kHeaderOrder},
      {"bad header value",
       [&] {
         Bytes s = job(2, false);
         std::string text(s.begin(), s.end());
         // DENSITY= is 8 characters long, so this is the digit after it.
         s[text.find("DENSITY=4") + 8] = '9';
         return s;
       },
       sd::kHeaderBadValue},
      {"image size",
       [&] {
         Bytes s = job(2, false);
         s[headerEnd(s) + 14] ^= 2;
         return s;
       },
       sd::kImageSize},
      {"jbig header width",
       [&] {
         Bytes s = job(2, false);
         // The JBIG header holds the width big-endian in bytes 4 to 7, so this bit changes it by
         // 256.
         s[headerEnd(s) + 34 + 6] ^= 1;  // the JBIG image width
         return s;
       },
       sd::kJbigHeader},
      {"junk between jobs",
       [&] {
         Bytes s = job(2, false);
         std::string junk = "hello";
         s.insert(s.begin(), junk.begin(), junk.end());
         return s;
       },
       sd::kJunkBetweenUnits},
      {"page after the trailer",
       [&] {
         sb::JobSpec spec = sb::TwoPageJob(2);
         Bytes s = sb::Job(spec), rec = sb::PageRecord(spec, spec.pages[0]);
         s.insert(s.end(), rec.begin(), rec.end());
         return s;
       },
       sd::kNoJobHeader},
      {"extra trailer",
       [&] {
         sb::JobSpec spec = sb::TwoPageJob(2);
         Bytes s = sb::Job(spec);
         std::string t = sb::Trailer(spec, 0, false);
         s.insert(s.end(), t.begin(), t.end());
         return s;
       },
       sd::kTrailerBad},
      {"no key in the printer",
       [&] { return job(2, true); },
       sd::kNoKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sd::Config config = Printer();
    // The only case whose damage lies in the printer and not in the stream.
    if (c.code == sd::kNoKey) config.haveKey = false;
    Result r = Decode(c.make(), config);
    // One kind of damage can lead to further findings, so the expected code only has to be among
    // them.
    EXPECT_TRUE(r.codes.count(c.code)) << "got" << Codes(r);
    // Damage doesn't make the decoder drop the job: it is still reported as ended.
    EXPECT_FALSE(r.jobs.empty());
  }
}

TEST(StreamDecode, CopiesAsSeparateJobsAndTheFaxForm) {
  Bytes stream;
  const char* names[] = {"Tag-0", "Tag-1", "Tag-END"};
  for (int i = 0; i < 3; ++i) {
    sb::JobSpec spec = sb::TwoPageJob(2);
    spec.tag = names[i];
    // Only the first copy starts with the preamble; the others follow directly on the trailer
    // before them.
    spec.preamble = i == 0;
    std::string h = sb::Header(spec);
    Bytes part(h.begin(), h.end());
    for (const auto& p : spec.pages) {
      Bytes r = sb::PageRecord(spec, p);
      part.insert(part.end(), r.begin(), r.end());
    }
    // The job size runs on over the copies of one document.
    std::string t = sb::Trailer(spec, stream.size() + part.size());
    part.insert(part.end(), t.begin(), t.end());
    stream.insert(stream.end(), part.begin(), part.end());
  }
  Result r = Decode(stream);
  EXPECT_EQ(r.findings, 0) << Codes(r);
  ASSERT_EQ(r.jobs.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The three jobs count as one document, so the job number stays 1 and the copy number rises
    // from 1 to 3.
    EXPECT_EQ(r.jobs[static_cast<std::size_t>(i)].number, 1);
    EXPECT_EQ(r.jobs[static_cast<std::size_t>(i)].copy, i + 1);
  }
  // Three copies of two pages make six, so index 5 is the last page of the third copy.
  EXPECT_EQ(r.pages[5].copy, 3);

  // Fax form: page records and the fax trailer only.
  sb::JobSpec fax = sb::TwoPageJob(2);
  Bytes f;
  for (const auto& p : fax.pages) {
    Bytes rec = sb::PageRecord(fax, p);
    f.insert(f.end(), rec.begin(), rec.end());
  }
  // With no header before the pages, this closing line with TYPE = PCFAX is what ends the job.
  std::string t = "\033E" + sb::kUel + "@PJL\r\n@PJL EOJ TYPE =  PCFAX\r\n" + sb::kUel;
  f.insert(f.end(), t.begin(), t.end());
  Result rf = Decode(f);
  EXPECT_EQ(rf.findings, 0) << Codes(rf);
  ASSERT_EQ(rf.jobs.size(), 1u);
  EXPECT_TRUE(rf.jobs[0].faxForm);
  EXPECT_TRUE(rf.jobs[0].trailer);
  ExpectPages(fax, rf);
}

TEST(StreamDecode, SecretsAreNeverShown) {
  sb::JobSpec spec = sb::TwoPageJob(2);
  Bytes s = sb::Job(spec);
  std::string text(s.begin(), s.end());
  std::string stored = "@PJL SET HOLDTYPE=PRIVATE\r\n@PJL SET HOLD=STORE\r\n@PJL SET HOLDKEY=\"s3cr3t\"\r\n"
                       "@PJL SET HOLDLIMIT=1\r\n";
  text.insert(text.find("@PJL SET JOBNAME"), stored);
  // The 15 characters replaced are JOB NAME="Job1" including its quotes; a stored job is started
  // by a type instead.
  text.replace(text.find("JOB NAME=\"Job1\""), 15, "JOB TYPE=STOREPRN");
  Result r = Decode(Bytes(text.begin(), text.end()));
  EXPECT_EQ(r.findings, 0) << Codes(r);
  ASSERT_EQ(r.jobs.size(), 1u);
  std::string shown = sd::DescribeJob(r.jobs[0]);
  // A job name of 63 characters outside ASCII is longer in UTF-8 and still right.
  sb::JobSpec wide = sb::TwoPageJob(2);
  // 57 characters after the 6 of "alice:" make exactly 63. In UTF-8 each é takes two bytes, so the
  // same name is 6 + 114 = 120 bytes long.
  wide.title = std::string(57, '\xe9');  // e acute in the ANSI code page
  wide.jobName = "alice:";
  for (int i = 0; i < 57; ++i) wide.jobName += "\xc3\xa9";
  Result w = Decode(sb::Job(wide));
  EXPECT_EQ(w.findings, 0) << Codes(w);
  EXPECT_EQ(shown.find("s3cr3t"), std::string::npos);
  // The line itself has to remain, with its value hidden, so a reader can still see that a key was
  // set.
  EXPECT_NE(shown.find("HOLDKEY = (hidden)"), std::string::npos) << shown;
}

TEST(StreamDecode, GarbageNeverCrashesOrGrows) {
  // A fixed seed gives the same damage in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  Bytes good = sb::Job(sb::TwoPageJob(4, true));
  for (int round = 0; round < 200; ++round) {
    Bytes s = good;
    int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) s[rng() % s.size()] = static_cast<std::uint8_t>(rng());
    // A third of the rounds also cut the stream at a random length, which may be 0.
    if (round % 3 == 0) s.resize(rng() % s.size());
    sd::Config config = Printer();
    // Limits of 1 MiB keep a damaged size field from asking for much memory.
    config.maxImageBytes = 1 << 20;
    config.maxDataBytes = 1 << 20;
    // The chunk is 1 to 100 and never 0, which would mean the whole stream. Nothing is asserted
    // about the result: the round passes by coming back.
    Result r = Decode(s, config, 1 + rng() % 100);
    (void)r;
  }
  // A page header that claims a huge page is refused without allocating it.
  Bytes s = sb::Job(sb::TwoPageJob(2));
  std::string text(s.begin(), s.end());
  std::size_t page = text.find("\033EGDI");
  // The data size is little-endian at offsets 18 to 21 of the record, so 0x7F in its top byte
  // claims at least 0x7F000000 bytes, far above the 1 MiB limit set below.
  s[page + 21] = 0x7F;  // data size ~2 GB
  sd::Config small = Printer();
  small.maxDataBytes = 1 << 20;
  Result r = Decode(s, small);
  EXPECT_TRUE(r.codes.count(sd::kDataSizeTooLarge)) << Codes(r);
}

}  // namespace
