// Encoding of one finished page: driver-side toner saving, the black dot
// count, the two-bit form, the check value, JBIG compression with JBIG-KIT
// (one stripe per page), AES encryption, and the hand-over to direct output
// or to the software spool. Runs on the pipeline thread for one page at a
// time; the image is read in place and copied only where the form asks
// (two-bit widening, no compression).
#include <render/output.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

extern "C" {
#include <jbig.h>
}

#include <settings/secrets.h>
#include <support/misc.h>
#include <support/trace.h>

#include "output_internal.h"

namespace {

constexpr LPCWSTR kWrite = u"Prnt_WriteOneBandData";
constexpr LPCWSTR kCompress = u"Prnt_OutputCompression";

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// All three conditions must hold together. CompressPage then doubles the line width for the
// encoder and refuses widths that are not a multiple of 8.
bool TwoBitMode(const PAGEJOB* job) {
  return (job->PrinterFeature & PF_TWO_BITS) && job->PrintQuality == 1200 && job->HighResAs600 == 1;
}

// The encoded page as it grows: room for the page header in front, then
// the page data. JBIG-KIT hands its output in chunks to Append.
struct PageBuffer {
  BYTE* p = nullptr;
  size_t len = 0;
  size_t cap = 0;
  size_t skip = 0;  // leading output bytes to drop (the JBIG header)
  // Set once when memory runs out and then kept, because the JBIG-KIT callback has no way to
  // return an error. OutputCompression and CompressPage read it after the encoder has finished.
  bool failed = false;

  ~PageBuffer() { std::free(p); }
  // Capacity starts at 4096 and grows by half until it suffices: for 10000 bytes it goes 4096,
  // 6144, 9216, 13824. On failure p and cap keep their old values, so the destructor still frees
  // the old block.
  bool Reserve(size_t need) {
    if (need <= cap) return true;
    size_t next = cap ? cap : 4096;
    while (next < need) next += next / 2;
    // The result goes to q first, since realloc leaves the old block allocated when it fails and
    // writing straight to p would lose it.
    auto* q = static_cast<BYTE*>(std::realloc(p, next));
    if (!q) return false;
    p = q;
    cap = next;
    return true;
  }
  void Append(const BYTE* data, size_t n) {
    if (failed) return;
    // The bytes to drop may span several chunks: with skip at 20, a 12-byte chunk is dropped whole
    // and leaves 8 to take from the next one.
    if (skip) {
      size_t drop = n < skip ? n : skip;
      data += drop;
      n -= drop;
      skip -= drop;
    }
    if (!n) return;
    if (!Reserve(len + n)) {
      failed = true;
      return;
    }
    std::memcpy(p + len, data, n);
    len += n;
  }
  // Ownership passes to the caller, who must release the block with free. len and cap keep their
  // values, but p is null, so the destructor frees nothing.
  BYTE* Release() {
    BYTE* q = p;
    p = nullptr;
    return q;
  }
};

// The callback given to jbg_enc_init; file is the PageBuffer passed there as the last argument.
void JbigOut(unsigned char* start, size_t len, void* file) {
  static_cast<PageBuffer*>(file)->Append(start, len);
}

// Toner saving at 1200 dpi: look-alike patterns first, then runs thinned.
BYTE Thin1200(BYTE v) {
  static constexpr BYTE kFrom[] = {15, 30, 31, 60, 62, 63, 120, 124, 126, 239, 240, 248, 252, 254, 255};
  static constexpr BYTE kTo[] = {9, 18, 17, 36, 34, 48, 72, 68, 96, 67, 144, 136, 192, 194, 195};
  BYTE e = v;
  // The comparison is with v and not e, so a byte is replaced at most once: 62 becomes 34 and is
  // not looked up again.
  for (size_t i = 0; i < sizeof kFrom; ++i) {
    if (v == kFrom[i]) e = kTo[i];
  }
  // Each test works on what the one before it left. 0x7F is not in the table: the 0x70 test makes
  // it 0x4F, the 0x0E test makes it 0x49, and the remaining tests leave that alone.
  if ((e & 0xE0) == 0xE0) e &= static_cast<BYTE>(~0x60);
  if ((e & 0x70) == 0x70) e &= static_cast<BYTE>(~0x30);
  if ((e & 0x0E) == 0x0E) e &= static_cast<BYTE>(~0x06);
  if ((e & 0x07) == 0x07) e &= static_cast<BYTE>(~0x03);
  // Bits 5 and 3 set means the dot between them can go: 0x38 becomes 0x28.
  if ((e & 0x28) == 0x28) e &= static_cast<BYTE>(~0x10);
  if ((e & 0x1C) == 0x1C) e &= static_cast<BYTE>(~0x08);
  return e;
}

// Toner saving at other resolutions: each nibble on its own.
BYTE Thin600(BYTE v) {
  auto high = [](BYTE n) -> BYTE {
    switch (n) {
      case 0x6: case 0x7: return 0x4;
      case 0xC: case 0xE: return 0x8;
      case 0xF: return 0x9;
      default: return n;
    }
  };
  BYTE lo = v & 0x0F;
  // A nibble of 3 is thinned only in the low half, so 0x33 becomes 0x32. The other patterns are
  // treated alike in both halves: 0xFF becomes 0x99.
  BYTE low = lo == 0x3 ? 0x2 : high(lo);
  return static_cast<BYTE>((high(v >> 4) << 4) | low);
}

// The four corner offsets: first and last byte of the first and last line.
void Corners(const PAGEJOB* job, size_t out[4]) {
  // Needs at least one whole byte a line and one line, or the subtractions wrap; callers ask
  // CornersValid first. For 80 x 3 pixels, b is 10 and the offsets are 0, 9, 20 and 29. On a page
  // one line high the bottom corners fall on the top ones.
  size_t b = job->fmWidth / 8, h = job->fmHeight;
  out[0] = 0;
  out[1] = b - 1;
  out[2] = b * (h - 1);
  out[3] = h * b - 1;
}

// A width of 8 or more gives at least one byte a line, and the product check keeps the last corner
// inside the data.
bool CornersValid(const PAGEJOB* job) {
  return job->data && job->fmWidth >= 8 && job->fmHeight > 0 &&
         static_cast<size_t>(job->fmWidth / 8) * job->fmHeight <= job->len;
}

// Each pixel of the image becomes two bits: 10 black, 00 white.
BYTE* WidenTwoBits(const BYTE* src, size_t length) {
  // Indexed by four source pixels, giving one output byte: 0xA5 is split into 0xA and 0x5 and
  // becomes 0x88, 0x22.
  static constexpr BYTE kNibble[16] = {0x00, 0x02, 0x08, 0x0A, 0x20, 0x22, 0x28, 0x2A,
                                       0x80, 0x82, 0x88, 0x8A, 0xA0, 0xA2, 0xA8, 0xAA};
  // At least one byte is requested, so a null result means that memory ran out and not that the
  // image was empty.
  auto* out = static_cast<BYTE*>(std::malloc(length ? length * 2 : 1));
  if (!out) return nullptr;
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = kNibble[src[i] >> 4];
    out[2 * i + 1] = kNibble[src[i] & 0x0F];
  }
  return out;
}

// The record's image compressed (or copied) onto the end of buf. The byte
// count delivered; 0 on failure.
size_t OutputCompression(PAGEJOB* job, PageBuffer* buf, float* seconds) {
  auto start = std::chrono::steady_clock::now();
  Dbg_Trace(kCompress, u"compressMode = %d", job->compressMode);
  // The buffer already holds the header room, so the result is the growth from here and not the
  // whole length. Dropped header bytes are not counted, as they never reach the buffer.
  size_t before = buf->len;
  size_t image = static_cast<size_t>(job->fmHeight) * job->fmWidthBytes;
  if (job->compressMode == COMPRESS_NONE) {
    Dbg_Trace(kCompress, u"COMPRESS_NONE");
    buf->Append(job->data, image);
  } else {
    Dbg_Trace(kCompress, u"COMPRESS_JBIG");
    jbg_enc_state state;
    unsigned char* planes[1] = {job->data};
    jbg_enc_init(&state, job->fmWidth, job->fmHeight, 1, planes, JbigOut, buf);
    // Zero resolution layers: the page is coded at full resolution only.
    jbg_enc_layers(&state, 0);
    // The stripe height is the page height, which makes the page a single stripe. The two zeros
    // are the limits for moving the adaptive template pixel.
    jbg_enc_options(&state, job->JBig_order, job->JBig_options, job->fmHeight, 0, 0);
    // JbigOut runs inside this call, so buf->len and buf->failed are final when it returns.
    jbg_enc_out(&state);
    jbg_enc_free(&state);
  }
  double t = Seconds(start);
  // Added and not assigned, so a caller can total the time over several pages.
  if (seconds) *seconds += static_cast<float>(t);
  // Output cut short by lack of memory counts as nothing delivered, even if some chunks were
  // stored.
  size_t ret = buf->failed ? 0 : buf->len - before;
  Dbg_Trace(kCompress, u"compress using %f second", t);
  Dbg_Trace(kCompress, u"ret = %d", static_cast<int>(ret));
  return ret;
}

// The record's data replaced by a buffer it now owns.
void TakeData(PAGEJOB* job, BYTE* data, DWORD length) {
  // data must come from malloc or realloc, as it is released with free here on the next
  // replacement. The old image is gone afterwards, so pointers into it must not be kept.
  std::free(job->data);
  job->data = data;
  job->len = length;
}

}  // namespace

// Changes the image in place, so whatever reads it later sees the thinned dots. The byte count is
// held to job->len in case the geometry claims more than the data has.
void Prnt_SimulateTonerSaving_new(PAGEJOB* job) {
  if (!job || !job->data) return;
  auto start = std::chrono::steady_clock::now();
  BYTE table[256];
  bool high = job->PrintQuality == 1200;
  // The thinning depends on the byte value alone, so 256 results are worked out once and the page
  // loop needs one lookup a byte.
  for (int v = 0; v < 256; ++v) table[v] = high ? Thin1200(static_cast<BYTE>(v)) : Thin600(static_cast<BYTE>(v));
  size_t n = static_cast<size_t>(job->fmHeight) * job->fmWidthBytes;
  if (n > job->len) n = job->len;
  for (size_t i = 0; i < n; ++i) job->data[i] = table[job->data[i]];
  Dbg_Trace(u"Prnt_SimulateTonerSaving_new", u"out, compress using %f second", Seconds(start));
}

// A null image counts as zero dots. CompressPage calls this after toner saving and before
// widening, so the count is that of the thinned one-bit image.
DWORD Prnt_CountBlackDots(const BYTE* data, DWORD length) {
  if (!data) return 0;
  DWORD dots = 0;
  for (DWORD i = 0; i < length; ++i) dots += g_BitCount[data[i]];
  return dots;
}

// Does nothing unless a debug level is set. With the DummyPattern printer value nonzero it
// overwrites the four corners with 0xFF, which then show in the dot count, the check value and the
// print. The job must not be null.
int Prnt_AddDataPattern(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Prnt_AddDataPattern";
  if (!GetDebugLevel()) return 0;
  DWORD dummy = MISC_GetPrinterDataDWORD(job->hPrinter, u"DummyPattern", 0);
  if (!CornersValid(job)) {
    Dbg_Trace(kName, u" API_WRONG_PARAMETER");
    return 1;
  }
  size_t at[4];
  Corners(job, at);
  static constexpr LPCWSTR kLabels[4] = {u"raw left/up:%0x \n", u"raw right/up:%0x \n",
                                         u"raw left/bottom:%0x \n", u"raw right/bottom:%0x \n"};
  for (int i = 0; i < 4; ++i) {
    Dbg_Trace(kName, kLabels[i], job->data[at[i]]);
    if (dummy) job->data[at[i]] = 0xFF;
  }
  return 1;
}

// Packs the corner bytes into one value, top left in the highest byte: 0x12, 0x34, 0x56, 0x78 give
// 0x12345678. Each corner is then overwritten with the marker, so this must run before
// compression, and a second call would read markers instead of image bytes.
DWORD Prnt_DataPatternChkSum(PAGEJOB* job) {
  if (!job || !CornersValid(job)) {
    Dbg_Trace(u"Prnt_DataPatternChkSum", u" API_WRONG_PARAMETER");
    return CHECK_SENTINEL;
  }
  size_t at[4];
  Corners(job, at);
  DWORD value = 0;
  for (size_t a : at) {
    value = (value << 8) | job->data[a];
    job->data[a] = CHECK_CORNER_MARKER;
  }
  return value;
}

DWORD Prnt_DataPatternChkSum_old(const PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Prnt_DataPatternChkSum_old";
  if (!job || !CornersValid(job)) {
    Dbg_Trace(kName, u" API_WRONG_PARAMETER");
    return 0;
  }
  auto start = std::chrono::steady_clock::now();
  size_t b = job->fmWidth / 8;
  DWORD sum = 0, sampled = 0;
  size_t column = 0;
  for (size_t line = 0; line < job->fmHeight; ++line) {
    if (column >= b) column = 0;
    if (line % 32 == 0) {
      sum += job->data[line * b + column];
      ++sampled;
    }
    ++column;
  }
  // The last byte is added whatever the height, which is why the trace reports sampled + 1.
  sum += job->data[b * job->fmHeight - 1];
  Dbg_Trace(kName, u"sampling %d Bytes to calcute checksum:%d spent %d ms\n", sampled + 1, sum,
            static_cast<int>(Seconds(start) * 1000));
  Dbg_Trace(kName, u"sampling Byte checksum:%d \n", sum);
  return sum;
}

namespace {

// AES-128-CBC with PKCS#7 padding of length bytes into out, which holds
// (length / 16 + 1) * 16 bytes.
bool EncryptInto(const BYTE* data, DWORD length, const BYTE key[16], const BYTE iv[16], BYTE* out) {
  // Padding adds 1 to 16 bytes, so a whole number of blocks still grows by one: 16 bytes become
  // 32, and an empty input becomes 16.
  const DWORD padded = (length / 16 + 1) * 16;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, tail = 0;
  // The chain stops at the first failure, and a null context fails it too. The final block goes
  // behind the n bytes already written, and the sum must match the size the caller reserved.
  bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv) == 1 &&
            EVP_EncryptUpdate(ctx, out, &n, data, static_cast<int>(length)) == 1 &&
            EVP_EncryptFinal_ex(ctx, out + n, &tail) == 1 && static_cast<DWORD>(n + tail) == padded;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

int EncryptionAES(const BYTE* data, DWORD length, const BYTE key[16], const BYTE iv[16], BYTE** out,
                  DWORD* outLength) {
  // The length limit keeps the padded size within a signed int, which OpenSSL takes: 0x7FFFFFEF
  // pads to 0x7FFFFFF0, while one byte more would pad to 0x80000000. Bad arguments return -2 and
  // leave the outputs untouched; a later failure returns -3 with the outputs null and zero.
  if (!out || !outLength || !key || !iv || (!data && length) || length > 0x7FFFFFEF) return -2;
  *out = nullptr;
  *outLength = 0;
  auto start = std::chrono::steady_clock::now();
  DWORD padded = (length / 16 + 1) * 16;
  // On success the caller owns this block and releases it with free.
  auto* buf = static_cast<BYTE*>(std::malloc(padded));
  if (!buf) return -3;
  if (!EncryptInto(data, length, key, iv, buf)) {
    std::free(buf);
    return -3;
  }
  *out = buf;
  *outLength = padded;
  Dbg_Trace(u"EncryptionAES", u"using %4.2f second", Seconds(start));
  return 1;
}

namespace {

// The steps that depend on the page alone: toner saving, check pattern,
// black dots, two-bit form, JBIG (or the blank stripe) and the check value,
// into buf behind the header room. *dataBytes is the page data's bytes (0
// when compression failed); false when the page cannot be encoded at all.
bool CompressPage(PAGEJOB* job, PageBuffer* buf, size_t* dataBytes, float* jbigSeconds) {
  *dataBytes = 0;
  Dbg_Trace(kWrite, u"epPageIndex = %d", job->epPageIndex);
  Dbg_Trace(kWrite, u"fmWidth = %d", job->fmWidth);
  Dbg_Trace(kWrite, u"fmHeight = %d", job->fmHeight);
  Dbg_Trace(kWrite, u"fmWidthBytes = %d", job->fmWidthBytes);
  const bool twoBits = TwoBitMode(job);
  const bool check = job->compressMode == COMPRESS_JBIG_BARE_CHECK || job->compressMode == COMPRESS_JBIG_CHECK;
  const bool blank = job->DrvBlank != 0;
  // The image must be what the encoder reads: whole lines without padding,
  // and, for the two-bit form, whole bytes.
  unsigned long long image = static_cast<unsigned long long>(job->fmHeight) * job->fmWidthBytes;
  // The image size is computed in 64 bits so that it cannot wrap before it is compared. A width of
  // 4961 needs exactly 621 bytes a line. The limit of 0x3FFFFFFF leaves room for the two-bit form
  // to double the size within 31 bits.
  if ((!job->data || !job->fmWidth || !job->fmHeight || job->fmWidthBytes != (job->fmWidth + 7) / 8 ||
                 image > job->len || image > 0x3FFFFFFF || (twoBits && job->fmWidth % 8) ||
                 job->compressMode > COMPRESS_JBIG_CHECK)) {
    Dbg_TraceError(kWrite, u"page image does not match its geometry: %d x %d, %d bytes a line, %d bytes, mode %d",
                   job->fmWidth, job->fmHeight, job->fmWidthBytes, job->len, job->compressMode);
    return false;
  }
  DWORD s = static_cast<DWORD>(image);

  // Must come before the dot count, which should see the thinned image, and before widening, since
  // the thinning tables expect one bit a pixel.
  if ((job->PrinterFeature & PF_DRIVER_TONER_SAVING) && job->TonerSaving) {
    Dbg_Trace(kWrite, u"apply toner saving");
    Prnt_SimulateTonerSaving_new(job);
  }
  if (check && (job->DriverFeature & DF_JBIG_OPTIONS)) Prnt_AddDataPattern(job);
  job->BlackDotCount = Prnt_CountBlackDots(job->data, s);
  Dbg_Trace(kWrite, u"Black dot = %d", job->BlackDotCount);
  // From here s is the size of the widened image, so the source length passed to WidenTwoBits is s
  // / 2.
  if (twoBits) s *= 2;

  // Page header room in front, then the data; grown if JBIG needs more than
  // the image plus 1,024 bytes.
  if (!buf->Reserve(GDI_PAGE_HEADER_BYTES + static_cast<size_t>(s) + 1024)) {
    Dbg_TraceError(kWrite, u"lock outcmdBufHdl Fail!");
    return false;
  }
  // The data starts behind the zeroed header room, so direct output can later write its page
  // header in place without moving the page.
  buf->len = GDI_PAGE_HEADER_BYTES;
  std::memset(buf->p, 0, GDI_PAGE_HEADER_BYTES);
  size_t length = 0;
  // A blank page skips widening, compression and the check value. Its data are these two bytes
  // alone, and SP_OutputOnePage uses a length of 2 to recognise pages it may leave out when
  // flushing a job build without duplex.
  if (blank) {
    static constexpr BYTE kEmptyStripe[2] = {0xFF, 0x02};
    buf->Append(kEmptyStripe, 2);
    length = 2;
  } else {
    if (twoBits) {
      BYTE* wide = WidenTwoBits(job->data, s / 2);
      if (!wide) {
        Dbg_TraceError(kWrite, u"lock outcmdBufHdl Fail!");
        return false;
      }
      TakeData(job, wide, s);
      // The encoder must see the doubled geometry: 80 pixels in 10 bytes become 160 in 20.
      job->fmWidth *= 2;
      job->fmWidthBytes = job->fmWidth / 8;
    }
    DWORD checkValue = 0;
    // Taken from the image as the encoder will read it, after widening. The newer form also marks
    // the corners, so it cannot move behind the compression.
    if (check) {
      checkValue = (job->DriverFeature & DF_JBIG_OPTIONS) ? Prnt_DataPatternChkSum(job)
                                                         : Prnt_DataPatternChkSum_old(job);
      Dbg_Trace(kWrite, u"checksum = %d", checkValue);
    }
    bool bare = job->compressMode == COMPRESS_JBIG_BARE || job->compressMode == COMPRESS_JBIG_BARE_CHECK;
    if (bare) {
      Dbg_Trace(kWrite, u"Remove jbig header");
      // Must be set before the encoder runs, because Append drops the bytes as they arrive.
      buf->skip = JBIG_HEADER_BYTES;
    }
    length = OutputCompression(job, buf, jbigSeconds);
    // The page headers need the printed width again. fmWidthBytes stays doubled, in step with the
    // widened data the job now holds.
    if (twoBits) job->fmWidth /= 2;
    // The check value follows the compressed data and counts towards the length. It is left out
    // when compression delivered nothing, so that a failed page does not pass for one of 4 bytes.
    if (check && length) {
      BYTE tail[4];
      PutU32(tail, checkValue);
      buf->Append(tail, 4);
      length += 4;
    }
    if (buf->failed) length = 0;
  }
  *dataBytes = length;
  return true;
}

}  // namespace

// Does the page-only work ahead of Prnt_WriteOneBandData, which later picks up the result. A page
// already packed or failed is refused. A return of 1 does not prove there is data: failed
// compression leaves packedLength at 0, and the later write reports it.
int Prnt_CompressOneBandData(PAGEJOB* job) {
  if (!job || job->packedState != PAGEJOB_PACK_NONE) return 0;
  job->encodeSeconds = 0;
  PageBuffer buf;
  size_t length = 0;
  if (!CompressPage(job, &buf, &length, &job->encodeSeconds)) {
    // Recorded so that WritePageData gives up on this page instead of encoding it again.
    job->packedState = PAGEJOB_PACK_FAILED;
    return 0;
  }
  job->packedLength = static_cast<DWORD>(length);
  // packedBytes includes the header room, while packedLength is the page data alone.
  job->packedBytes = buf.len;
  job->packedRoom = buf.cap;
  job->packed = buf.Release();
  job->packedState = PAGEJOB_PACK_READY;
  return 1;
}

namespace {

int WritePageData(PAGEJOB* job, DWORD spoolIndex, float* jbigSeconds) {
  PageBuffer buf;
  size_t length = 0;
  if (job->packedState == PAGEJOB_PACK_NONE) {
    if (!CompressPage(job, &buf, &length, jbigSeconds)) return 0;
  } else {
    // Compressed beforehand (in the page's image thread): the page data are
    // taken over, or the failure that stopped them stands.
    bool ready = job->packedState == PAGEJOB_PACK_READY;
    // The time measured in advance is added here, so the caller's total covers pages compressed
    // either way.
    if (jbigSeconds) *jbigSeconds += job->encodeSeconds;
    buf.p = job->packed;
    buf.len = job->packedBytes;
    buf.cap = job->packedRoom;
    length = job->packedLength;
    // buf owns the block from here on, so the job's pointer is cleared before its packed state is
    // released.
    job->packed = nullptr;
    Prnt_FreeCompressedData(job);
    if (!ready) return 0;
  }

  // Encryption: a 32-bit length, then the ciphertext, behind the header room.
  DWORD total = static_cast<DWORD>(length);
  if (length && (job->PrinterFeature & PF_ENCRYPTION)) {
    BYTE key[CIPHER_VALUE_BYTES], iv[CIPHER_VALUE_BYTES];
    int rk = SET_GetCipherValue(job->hPrinter, CIPHER_KEY_NAME, key);
    // The second value is requested only when the first was obtained, so the error reported is the
    // first one met.
    int ri = rk == CIPHER_VALUE_OK ? SET_GetCipherValue(job->hPrinter, CIPHER_IV_NAME, iv) : CIPHER_VALUE_OK;
    if (rk != CIPHER_VALUE_OK || ri != CIPHER_VALUE_OK) {
      LPCWSTR which = rk != CIPHER_VALUE_OK ? CIPHER_KEY_NAME : CIPHER_IV_NAME;
      job->failure = SET_CipherValueError(which, rk != CIPHER_VALUE_OK ? rk : ri);
      Dbg_TraceError(kWrite, u"%S", job->failure);
      OutputDebugStringA(job->failure);
      OutputDebugStringA("\n");
      std::memset(key, 0, sizeof key);
      return 0;
    }
    // The ciphertext goes straight behind the header room of a new buffer.
    DWORD m = static_cast<DWORD>((length / 16 + 1) * 16);
    PageBuffer sealed;
    bool ok = length <= 0x7FFFFFEF && sealed.Reserve(GDI_PAGE_HEADER_BYTES + 4 + static_cast<size_t>(m));
    if (ok) {
      auto start = std::chrono::steady_clock::now();
      ok = EncryptInto(buf.p + GDI_PAGE_HEADER_BYTES, static_cast<DWORD>(length), key, iv,
                       sealed.p + GDI_PAGE_HEADER_BYTES + 4);
      Dbg_Trace(u"EncryptionAES", u"using %4.2f second", Seconds(start));
    }
    std::memset(key, 0, sizeof key);
    std::memset(iv, 0, sizeof iv);
    if (!ok) {
      Dbg_TraceError(kWrite, u"EncryptionAES fail");
      return 0;
    }
    std::memset(sealed.p, 0, GDI_PAGE_HEADER_BYTES);
    PutU32(sealed.p + GDI_PAGE_HEADER_BYTES, m);
    sealed.len = GDI_PAGE_HEADER_BYTES + 4 + m;
    // After the swap buf carries the ciphertext, and sealed frees the unencrypted buffer when it
    // leaves this block.
    std::swap(buf.p, sealed.p);
    std::swap(buf.len, sealed.len);
    std::swap(buf.cap, sealed.cap);
    total = m + 4;
    Dbg_Trace(kWrite, u"out AES data len = %d", total);
  }
  Dbg_Trace(kWrite, u"out compress data len = %d", total);
  if (total == 0) {
    Dbg_TraceError(kWrite, u"no data to send!");
    return 0;
  }
  // The size before encryption; total is the size as stored. The spool header carries both, 1000
  // and 1012 in the example above.
  job->DataSize = static_cast<DWORD>(length);

  // The spool gets its own header and the data without the page header room, because SendRecord
  // builds the printer's page header each time the page is sent.
  if (job->fMySpool) {
    SpoolPageHeader header{};
    header.width = job->fmWidth;
    header.height = job->fmHeight;
    header.BlackDotCount = job->BlackDotCount;
    header.dataSize = job->DataSize;
    header.dataLen = total;
    header.fwPaper = job->curPaper;
    header.firstPageOri = static_cast<WORD>(job->FirstPageOri);
    Dbg_Trace(kWrite, u"size of SpoolPageHeader = %d", static_cast<int>(sizeof header));
    const BYTE* data = buf.p + GDI_PAGE_HEADER_BYTES;
    // A job build gathers pages in one spool file. Otherwise spoolIndex chooses the page within
    // SavePath, and SP_OutputOnePage reads it back by the same number.
    int ok = job->JobBuildEnable ? MISC_SP_WritePageData(job->SpoolFile, &header, data)
                                 : SP_WritePageFile(job->SavePath, spoolIndex, &header, data);
    if (!ok) {
      Dbg_TraceError(kWrite, u"write spool fail");
      job->failure = GetLastError() == ERROR_DISK_FULL
                         ? "no space left in the spool folder (the shared documents or the temporary folder)"
                         : "a page could not be written to the spool folder";
      return 0;
    }
    job->flag |= PAGEJOB_FINISHED;
    return 1;
  }

  if (!(job->DriverFeature & (DF_GDI | DF_FAX))) {
    Dbg_TraceError(kWrite, u"PJL_WritePageHeader fail!");
    return 0;
  }
  DWORD headerLen = 0, endLen = 0;
  // Written into the room kept at the front, so that header and data form one block.
  PJL_WritePageHeaderType2(job, buf.p, &headerLen);
  Dbg_Trace(kWrite, u"GDI header = %d", headerLen);
  if (!Prnt_EndPage(job, buf.p + buf.len, &endLen)) {
    Dbg_TraceError(kWrite, u"Prnt_EndPage fail!");
    return 0;
  }
  Dbg_Trace(kWrite, u"GDI end = %d", endLen);
  Dbg_Trace(kWrite, u"Total page data len = %d", static_cast<int>(buf.len));
  DWORD recordLen = static_cast<DWORD>(buf.len);
  // The job's image is freed and replaced by the finished record: from here data and len describe
  // printer output and no longer pixels.
  TakeData(job, buf.Release(), recordLen);
  job->outputReady = 1;
  job->flag |= PAGEJOB_FINISHED;
  Dbg_Trace(kWrite, u"write page data length = %d", recordLen);
  return 1;
}

}  // namespace

// Returns 1 on success and 0 on failure. A failure with a job leaves a reason in job->failure: a
// specific one set on the way is kept, and the general text fills in otherwise.
int Prnt_WriteOneBandData(PAGEJOB* job, DWORD spoolIndex, float* jbigSeconds) {
  if (!job) return 0;
  if (WritePageData(job, spoolIndex, jbigSeconds)) return 1;
  if (!job->failure) job->failure = "a page could not be encoded";
  return 0;
}
