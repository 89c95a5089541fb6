// The page data of one record turned back into the printed page: AES-128-CBC
// decryption (OpenSSL EVP), the blank page, JBIG decoding (JBIG-KIT), the
// check value and the two-bit form. Every check that fails is a finding on
// the page; nothing here trusts a length it has not compared.
#include <openssl/evp.h>

extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "internal.h"

namespace streamdecode {

namespace {

struct Ctx {
  Page& page;
  AddFinding add;
  void* context;
  void operator()(int code, std::string text) const { add(context, page, code, std::move(text)); }
};

// Decrypts the whole ciphertext without OpenSSL's padding removal, so that
// a bad padding is told apart from a wrong length. False when it cannot.
bool Decrypt(const Config& config, const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!c) return false;
  if (EVP_DecryptInit_ex(c.get(), EVP_aes_128_cbc(), nullptr, config.key.data(), config.iv.data()) != 1) return false;
  // With padding off, the last block comes out whole, padding bytes included, and
  // EVP_DecryptFinal_ex fails if a partial block is left over. The caller has already refused
  // lengths that are no multiple of 16, and strips the padding itself.
  EVP_CIPHER_CTX_set_padding(c.get(), 0);
  // EVP_DecryptUpdate may write up to one block more than its input, hence the 16 spare bytes; the
  // last resize cuts the buffer to what was written.
  out.assign(size + 16, 0);
  int n = 0, tail = 0;
  if (EVP_DecryptUpdate(c.get(), out.data(), &n, in, static_cast<int>(size)) != 1) return false;
  if (EVP_DecryptFinal_ex(c.get(), out.data() + n, &tail) != 1) return false;
  out.resize(static_cast<std::size_t>(n + tail));
  return true;
}

// The marker must be the entire data, either its first two bytes alone or all six. Data of any
// other length is treated as an image even if it begins the same way.
bool IsBlank(const std::uint8_t* p, std::size_t n) {
  static const std::uint8_t kBlank[6] = {0xFF, 0x02, 0, 0, 0, 0};
  return (n == 2 || n == 6) && std::memcmp(p, kBlank, n) == 0;
}

// Byte of pixels taken from two bytes of two-bit pixels; counts pixels that
// are neither 10 nor 00.
std::uint8_t Narrow(std::uint16_t two, int* odd) {
  // The leftmost pixel sits in the top two bits. The high bit of each pair decides the dot, so 11
  // still prints and 01 does not, though both count as odd: 0x8D00 holds 10 00 11 01 and then
  // zeros, which gives 0xA0 and adds 2 to the count.
  std::uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    unsigned pair = (two >> (14 - 2 * i)) & 3u;
    if (pair == 1 || pair == 3) ++*odd;
    if (pair & 2u) out |= static_cast<std::uint8_t>(0x80u >> i);
  }
  return out;
}

}  // namespace

std::uint32_t SampledCheckValue(const std::uint8_t* image, std::size_t bytesPerLine, std::size_t lines) {
  if (!image || bytesPerLine == 0 || lines == 0) return 0;
  std::uint32_t sum = 0;
  std::size_t column = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    if (column >= bytesPerLine) column = 0;
    if (i % 32 == 0) sum += image[i * bytesPerLine + column];
    ++column;
  }
  sum += image[lines * bytesPerLine - 1];
  return sum;
}

// The order of the steps matters: each one works on the bytes the step before it left. A finding
// does not always end the work: where a mismatch still leaves a usable image, it is reported and
// decoding goes on. A return ahead of the last step leaves page.decoded as it was, except for a
// blank page.
void DecodePageData(const Config& config, const Job& job, Page& page, const std::uint8_t* data, std::size_t size,
                    AddFinding add, void* context) {
  Ctx finding{page, add, context};
  const std::uint32_t width = page.width, height = page.height;
  const bool twoBit = page.bitsPerSample == 2;
  // A two-bit pixel is coded as two one-bit columns, so the coded width doubles; 64 bits keep that
  // from wrapping. A width of 10 gives 20 columns and 3 bytes per line.
  const std::uint64_t jbigWidth = twoBit ? 2ull * width : width;
  const std::uint64_t lineBytes = (jbigWidth + 7) / 8;

  // The bytes before encryption.
  std::vector<std::uint8_t> plain;
  const std::uint8_t* p = data;
  std::size_t n = size;
  if (page.encrypted) {
    std::uint32_t cipherLength = Le32(data);
    // The padding adds 1 to 16 bytes, so data that already fills its blocks grows by a whole one:
    // 30 bytes become 32, but 32 become 48.
    std::uint32_t padded = (page.dataSize / 16 + 1) * 16;
    if (cipherLength != padded) {
      finding(kCipherLength, Fmt("ciphertext length %u, the padded data size is %u", cipherLength, padded));
    }
    if (cipherLength == 0 || cipherLength % 16 != 0) {
      finding(kCipherLength, Fmt("ciphertext length %u is no whole number of 16-byte blocks", cipherLength));
      return;
    }
    if (!config.haveKey) {
      finding(kNoKey, "the page data is encrypted and the printer has no key");
      return;
    }
    if (!Decrypt(config, data + 4, cipherLength, plain)) {
      finding(kBadPadding, "the ciphertext cannot be decrypted");
      return;
    }
    // The ciphertext has at least one block here, so plain is not empty and a pad of up to 16
    // stays inside it. Each padding byte must hold the padding's length, as in PKCS#7.
    unsigned pad = plain.back();
    bool padOk = pad >= 1 && pad <= 16;
    for (unsigned i = 1; padOk && i <= pad; ++i) padOk = plain[plain.size() - i] == pad;
    if (!padOk) {
      finding(kBadPadding, Fmt("the padding after decryption is wrong (last byte 0x%02x): wrong key or damaged data",
                               pad));
      return;
    }
    plain.resize(plain.size() - pad);
    if (plain.size() != page.dataSize) {
      finding(kDataSizeMismatch,
              Fmt("data size %u, the decrypted data is %zu bytes", page.dataSize, plain.size()));
    }
    p = plain.data();
    n = plain.size();
  }

  // The blank page: no image data at all.
  if (IsBlank(p, n)) {
    page.blank = true;
    if (config.decodeImages && (width + 7ull) / 8 * height <= config.maxImageBytes) {
      page.image.assign(static_cast<std::size_t>((width + 7ull) / 8 * height), 0);
      page.decoded = true;
    }
    return;
  }

  // The check value after the image data.
  if (page.compression == 3 || page.compression == 4) {
    if (n < 4) {
      finding(kDataSizeMismatch, Fmt("%zu bytes of data cannot hold the 4-byte check value", n));
      return;
    }
    // The value is the last 4 bytes. Taking them off n keeps them out of the image data, where
    // they would upset the size check or look like trailing bytes.
    page.checkValue = Le32(p + n - 4);
    page.hasCheckValue = true;
    n -= 4;
  }

  // Tested before the buffers below are sized from the page header. The product cannot wrap:
  // lineBytes is at most 2^30 and height has 32 bits.
  if (jbigWidth == 0 || height == 0 || jbigWidth > config.maxWidth || height > config.maxHeight ||
      lineBytes * height > config.maxImageBytes) {
    finding(kDataSizeTooLarge, Fmt("an image of %llu x %u pixels is beyond the printer's limits",
                                   static_cast<unsigned long long>(jbigWidth), height));
    return;
  }
  if (!config.decodeImages) return;

  // The image as compressed: raw in mode 0, else one JBIG image.
  std::vector<std::uint8_t> image;
  if (page.compression == 0) {
    if (n != lineBytes * height) {
      finding(kUncompressedSize, Fmt("%zu bytes of uncompressed data for an image of %llu bytes", n,
                                     static_cast<unsigned long long>(lineBytes * height)));
    }
    image.assign(static_cast<std::size_t>(lineBytes * height), 0);
    // Short data leaves the rest of the image at zero, without dots, and surplus bytes are
    // dropped, so a wrong size still gives a page.
    std::memcpy(image.data(), p, std::min<std::size_t>(n, image.size()));
  } else {
    std::vector<std::uint8_t> bie;
    if (page.compression == 1 || page.compression == 3) {
      // The header the writer dropped, rebuilt from the page header and the job.
      std::uint8_t bih[20] = {0, 0, 1, 0};
      auto be = [&](int at, std::uint64_t v) {
        for (int i = 0; i < 4; ++i) bih[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
      };
      be(4, jbigWidth);
      be(8, height);
      be(12, height);
      bih[18] = static_cast<std::uint8_t>(job.jbigOrder);
      bih[19] = static_cast<std::uint8_t>(job.jbigOptions);
      bie.assign(bih, bih + 20);
    } else {
      if (n < 20) {
        finding(kJbigHeader, Fmt("%zu bytes of data cannot hold the 20-byte JBIG header", n));
        return;
      }
      struct {
        const char* name;
        std::uint64_t got, want;
      } fields[] = {
          {"lowest layer", p[0], 0},
          {"highest layer", p[1], 0},
          {"planes", p[2], 1},
          {"width", Be32(p + 4), jbigWidth},
          {"height", Be32(p + 8), height},
          {"stripe height", Be32(p + 12), height},
          {"MX", p[16], 0},
          {"MY", p[17], 0},
          {"order", p[18], static_cast<std::uint64_t>(job.jbigOrder)},
          {"options", p[19], static_cast<std::uint64_t>(job.jbigOptions)},
      };
      // A difference is only reported here; the stricter test after the loop decides whether
      // decoding goes on.
      for (const auto& f : fields) {
        if (f.got != f.want) {
          finding(kJbigHeader, Fmt("JBIG %s is %llu, expected %llu", f.name, static_cast<unsigned long long>(f.got),
                                   static_cast<unsigned long long>(f.want)));
        }
      }
      // Refuse what would make the decoder allocate beyond the limits.
      std::uint64_t xd = Be32(p + 4), yd = Be32(p + 8);
      if (p[2] != 1 || p[1] != 0 || xd == 0 || xd > config.maxWidth || yd > config.maxHeight ||
          (xd + 7) / 8 * yd > config.maxImageBytes) {
        finding(kJbigError, "the JBIG header describes an image the printer does not decode");
        return;
      }
    }
    bie.insert(bie.end(), p, p + n);

    jbg_dec_state s;
    jbg_dec_init(&s);
    jbg_dec_maxsize(&s, config.maxWidth, config.maxHeight);
    std::size_t used = 0;
    int rc = jbg_dec_in(&s, bie.data(), bie.size(), &used);
    if (rc == JBG_EOK) {
      if (used < bie.size()) {
        finding(kJbigTrailingBytes, Fmt("%zu bytes follow the end of the JBIG image", bie.size() - used));
      }
      unsigned long w = jbg_dec_getwidth(&s), h = jbg_dec_getheight(&s);
      unsigned char* plane = jbg_dec_getimage(&s, 0);
      if (w != jbigWidth || h != height || !plane) {
        finding(kJbigHeader, Fmt("the JBIG image is %lu x %lu, the page header says %llu x %u", w, h,
                                 static_cast<unsigned long long>(jbigWidth), height));
        jbg_dec_free(&s);
        return;
      }
      // The plane belongs to the decoder, so it is copied before jbg_dec_free releases it.
      image.assign(plane, plane + lineBytes * height);
    } else if (rc == JBG_EAGAIN) {
      finding(kJbigIncomplete, "the JBIG data ends before the image does (data size too small?)");
    } else {
      finding(kJbigError, Fmt("JBIG decoder: %s", jbg_strerror(rc)));
    }
    jbg_dec_free(&s);
    if (image.empty()) return;
  }

  // The check value, on the image as it was compressed.
  if (page.hasCheckValue) {
    const std::size_t B = static_cast<std::size_t>(lineBytes);
    if (job.jbigOptions == 64) {
      // Corner rule: the writer put the marker in the four corners and sent
      // the corners in the check value; the printer puts them back.
      std::size_t corners[4] = {0, B - 1, B * (height - 1), B * height - 1};
      if (page.checkValue == config.cornerSentinel) {
        finding(kCheckValue, Fmt("check value 0x%08x is the no-bitmap sentinel", page.checkValue));
      }
      // All corners are compared before any is restored. In an image one byte wide or one line
      // high, corners share a byte, and restoring one first would overwrite the marker the next
      // comparison looks for.
      for (int i = 0; i < 4; ++i) {
        if (image[corners[i]] != config.cornerMarker) {
          finding(kCheckValue, Fmt("corner %d holds 0x%02x, not the marker 0x%02x", i, image[corners[i]],
                                   config.cornerMarker));
        }
      }
      // The highest byte goes to the first corner: 0x11223344 puts 0x11 top left, 0x22 top right,
      // 0x33 bottom left and 0x44 bottom right.
      for (int i = 0; i < 4; ++i) image[corners[i]] = static_cast<std::uint8_t>(page.checkValue >> (24 - 8 * i));
    } else {
      std::uint32_t want = SampledCheckValue(image.data(), B, height);
      if (want != page.checkValue) {
        finding(kCheckValue, Fmt("check value %u, the image gives %u", page.checkValue, want));
      }
    }
  }

  // The printed page: two-bit pixels back to one bit.
  const std::size_t outLine = (width + 7) / 8;
  if (twoBit) {
    std::vector<std::uint8_t> narrow(outLine * height, 0);
    int odd = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* src = image.data() + y * lineBytes;
      std::uint8_t* dst = narrow.data() + y * outLine;
      for (std::size_t x = 0; x < outLine; ++x) {
        std::uint16_t two = static_cast<std::uint16_t>(src[2 * x] << 8);
        // A line with an odd number of bytes has no partner for its last one, so the low half
        // stays zero: at width 10, lineBytes is 3 and outLine is 2.
        if (2 * x + 1 < lineBytes) two |= src[2 * x + 1];
        dst[x] = Narrow(two, &odd);
      }
    }
    if (odd) finding(kTwoBitPixel, Fmt("%d two-bit pixels are neither 10 nor 00", odd));
    image.swap(narrow);
  }
  // Bits past the width are padding, never dots.
  if (width % 8) {
    // For a width % 8 of 3, 0xFF00 >> 3 is 0x1FE0, whose low byte 0xE0 keeps the three leftmost
    // pixels. This precedes the count, where stray bits would pass for dots.
    std::uint8_t mask = static_cast<std::uint8_t>(0xFF00u >> (width % 8));
    for (std::uint32_t y = 0; y < height; ++y) image[y * outLine + outLine - 1] &= mask;
  }
  std::uint64_t dots = 0;
  for (std::uint8_t b : image) dots += static_cast<unsigned>(std::popcount(b));
  page.countedDots = dots;
  if (dots != page.blackDots) {
    finding(kBlackDots, Fmt("black dots %u, the image has %llu", page.blackDots, static_cast<unsigned long long>(dots)));
  }
  page.image = std::move(image);
  page.decoded = true;
}

}  // namespace streamdecode
