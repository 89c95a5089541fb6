// Job streams built in tests straight from the stream format, independently
// of the decoder: PJL text line by line, page headers field by field, page
// images encoded with JBIG-KIT's encoder and encrypted with OpenSSL.
#pragma once

#include <openssl/evp.h>

extern "C" {
#include <jbig.h>
}

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace sb {

using Bytes = std::vector<std::uint8_t>;

// Key and initialization vector are 16 characters each, the sizes AES-128 in CBC mode needs. The
// decoder tests copy exactly 16 bytes from both.
inline const char* kKey = "ZebulonGarnetK9x";
inline const char* kIv = "MaplewoodQuartz5";
inline const std::string kUel = "\033%-12345X";

// width must be a multiple of 8, and bits must hold width / 8 * height bytes unless the page is
// blank, when bits is not read.
struct PageSpec {
  std::uint32_t width = 256, height = 96;
  Bytes bits;  // 1 bit per pixel, width / 8 bytes per line, 1 = black
  int paper = 2, media = 8, tray = 1, sorting = 0, planes = 1, colour = 0;
  bool blank = false;  // the blank-page data (FF 02), never encrypted
};

struct JobSpec {
  int mode = 2;          // compression mode 0..4
  int options = 8;       // JBIG options: 8 or 64
  bool encrypt = false;
  bool twoBit = false;   // pages as two-bit pixels (BITSPERPIXEL=2)
  bool preamble = true;
  std::string tag = "Job1";
  std::string title = "Report.txt";  // ANSI, as the comments carry it
  std::string jobName;               // UTF-8; empty: "alice:" + title
  std::string key = kKey, iv = kIv;
  bool trailer = true;
  bool autoSelect = false;  // the driver's default: the printer picks the tray
  std::uint8_t cornerMarker = 0x00;
  std::vector<PageSpec> pages;
};

// A page of pseudo-random text-like content.
inline PageSpec RandomPage(std::uint32_t width, std::uint32_t height, unsigned seed) {
  PageSpec p;
  p.width = width;
  p.height = height;
  p.bits.assign(width / 8 * height, 0);
  // The generator's sequence is fixed by the C++ standard, so a seed gives the same page on every
  // platform.
  std::mt19937 rng(seed);
  for (std::uint32_t y = 4; y + 4 < height; y += 12) {
    for (std::uint32_t x = 1; x + 1 < width / 8; ++x) {
      if (rng() % 3 == 0) continue;
      for (int k = 0; k < 7; ++k) p.bits[(y + k) * (width / 8) + x] = static_cast<std::uint8_t>(rng());
    }
  }
  return p;
}

// Lowest byte first: 0x01020304 is appended as 04 03 02 01.
inline void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::uint32_t Dots(const Bytes& bits) {
  std::uint32_t n = 0;
  for (auto b : bits) n += static_cast<std::uint32_t>(__builtin_popcount(b));
  return n;
}

// Each pixel as binary 10 (black) or 00 (white), high nibble first.
inline Bytes Widen(const Bytes& bits) {
  // Each input byte gives two output bytes: 0xA5 becomes 0x88 0x22. A black pixel still sets one
  // bit, so the number of set bits does not change.
  Bytes out;
  for (auto b : bits) {
    for (int half = 0; half < 2; ++half) {
      std::uint8_t nib = half ? b & 0x0F : b >> 4;
      std::uint8_t o = 0;
      for (int i = 0; i < 4; ++i) {
        if (nib & (8 >> i)) o |= static_cast<std::uint8_t>(0x80 >> (2 * i));
      }
      out.push_back(o);
    }
  }
  return out;
}

// The encoder hands over its output in pieces, so each call appends. file is the Bytes pointer
// that was given to jbg_enc_init.
inline void JbigOut(unsigned char* start, std::size_t len, void* file) {
  auto* v = static_cast<Bytes*>(file);
  v->insert(v->end(), start, start + len);
}

inline Bytes Jbig(const Bytes& bits, std::uint32_t width, std::uint32_t height, int options) {
  Bytes out;
  // The encoder takes non-const plane pointers, so it gets a copy.
  Bytes copy = bits;
  unsigned char* planes[1] = {copy.data()};
  jbg_enc_state s;
  jbg_enc_init(&s, width, height, 1, planes, JbigOut, &out);
  jbg_enc_layers(&s, 0);
  // Layers and options must be set before jbg_enc_out. With no reduced layers and height as the
  // stripe size, the image is coded as one layer in one stripe.
  jbg_enc_options(&s, 0, options, height, 0, 0);
  jbg_enc_out(&s);
  jbg_enc_free(&s);
  return out;
}

inline Bytes Encrypt(const Bytes& plain, const std::string& key, const std::string& iv) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  // The padding adds 1 to 16 bytes, a whole block when the input already fits: 32 bytes become 48.
  // The extra 32 leave room for that, and the real length is set at the end.
  Bytes out(plain.size() + 32);
  int n = 0, t = 0;
  EVP_EncryptUpdate(c, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(c, out.data() + n, &t);
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<std::size_t>(n + t));
  return out;
}

// Adds one byte from every 32nd line, at column i modulo B, and then the image's last byte. For B
// = 40 and H = 64 these are offsets 0, 32 * 40 + 32 = 1312 and 2559.
inline std::uint32_t Sampled(const Bytes& img, std::size_t B, std::size_t H) {
  std::uint32_t sum = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < H; ++i) {
    if (j >= B) j = 0;
    if (i % 32 == 0) sum += img[i * B + j];
    ++j;
  }
  return sum + img[B * H - 1];
}

inline std::string Line(const std::string& s) { return s + "\r\n"; }

inline std::string Header(const JobSpec& j) {
  std::string h;
  if (j.preamble) h += "\033E" + kUel + "@PJL CANCEL\r\n@PJL EOJ\r\n" + kUel;
  h += kUel;
  h += Line("@PJL") + Line("@PJL JOB NAME=\"" + j.tag + "\"");
  h += Line("@PJL SET TIMEOUT=300");
  for (const char* c : {"20.21.02.08", j.title.c_str(), "alice", "desk7", "Quorlen QL-2200dn", "", "", "2026/12/15",
                        "11:57:04:123"}) {
    h += Line(std::string("@PJL COMMENT ") + c);
  }
  char jbig[32];
  std::snprintf(jbig, sizeof jbig, "JBIG,%02d,%02d", 0, j.options);
  h += Line(std::string("@PJL COMMENT ") + jbig);
  h += Line("@PJL COMMENT Copies,1");
  h += Line("@PJL SET JOBNAME=\"" + (j.jobName.empty() ? "alice:" + j.title : j.jobName) + "\"");
  h += Line("@PJL SET ECONOMODE=OFF") + Line("@PJL SET DENSITY=4") +
       Line(j.autoSelect ? "@PJL SET AUTOSELECT=ON" : "@PJL SET AUTOSELECT=OFF") + Line("@PJL SET DUPLEX=OFF") + Line("@PJL SET RESOLUTION=600") + Line("@PJL SET RET=OFF");
  h += Line(std::string("@PJL SET BITSPERPIXEL=") + (j.twoBit ? "2" : "1"));
  if (j.encrypt) h += Line("@PJL SET ENCRYPTION = SSL");
  h += Line("@PJL SET COPIES=1") + Line("@PJL SET MEDIASOURCE=TRAY1") + Line("@PJL SET JUSTIFIED=LEFT") +
       Line("@PJL SET MIRROR=OFF") + Line("@PJL SET MARGINS=NORMAL") + Line("@PJL SET BIDICOMM=OFF") +
       Line("@PJL SET ORIENTATION=PORTRAIT") + Line("@PJL ENTER LANGUAGE=TXGDI");
  return h;
}

// The page data before encryption, and the data size it gives.
inline Bytes PageData(const JobSpec& j, const PageSpec& p) {
  // A blank page skips the encoder in every mode. Modes 3 and 4 still carry their check value,
  // here zero.
  if (p.blank) return (j.mode == 3 || j.mode == 4) ? Bytes{0xFF, 0x02, 0, 0, 0, 0} : Bytes{0xFF, 0x02};
  Bytes img = j.twoBit ? Widen(p.bits) : p.bits;
  std::uint32_t w = j.twoBit ? 2 * p.width : p.width;
  std::size_t B = w / 8;
  std::uint32_t check = 0;
  if (j.mode == 3 || j.mode == 4) {
    if (j.options == 64) {
      // The four corner bytes are packed into the check value before the marker overwrites them:
      // 12 34 56 78 in hex give 0x12345678. The decoder can give back the original page only by
      // restoring the corners from it.
      std::size_t c[4] = {0, B - 1, B * (p.height - 1), B * p.height - 1};
      check = static_cast<std::uint32_t>(img[c[0]]) << 24 | static_cast<std::uint32_t>(img[c[1]]) << 16 |
              static_cast<std::uint32_t>(img[c[2]]) << 8 | img[c[3]];
      for (auto k : c) img[k] = j.cornerMarker;
    } else {
      check = Sampled(img, B, p.height);
    }
  }
  Bytes data;
  if (j.mode == 0) {
    data = img;
  } else {
    data = Jbig(img, w, p.height, j.options);
    // The dropped bytes are the JBIG header; the decoder has to take the image size from the page
    // record.
    if (j.mode == 1 || j.mode == 3) data.erase(data.begin(), data.begin() + 20);
  }
  if (j.mode == 3 || j.mode == 4) Put32(data, check);
  return data;
}

inline Bytes PageRecord(const JobSpec& j, const PageSpec& p) {
  Bytes data = PageData(j, p);
  // The fixed part is 34 bytes: a 6-byte mark, five 32-bit numbers at offsets 6, 10, 14, 18 and
  // 22, and eight single bytes from 26 on. The damage tests patch fields at these offsets, so a
  // change of layout must be carried over to them.
  Bytes r = {0x1B, 'E', 'G', 'D', 'I', 0};
  Put32(r, p.width);                                  // width
  Put32(r, p.height);                                 // height
  // Evaluated from left to right: 256 by 96 pixels give 3072 bytes, or 6144 in the two-bit form.
  Put32(r, (j.twoBit ? 2 : 1) * p.width / 8 * p.height);  // image size
  Put32(r, static_cast<std::uint32_t>(data.size()));  // data size before encryption
  Put32(r, p.blank ? 0 : Dots(p.bits));               // black dots
  r.push_back(static_cast<std::uint8_t>(p.paper));    // paper
  r.push_back(static_cast<std::uint8_t>(p.media));    // media
  r.push_back(static_cast<std::uint8_t>(p.tray));     // tray
  r.push_back(static_cast<std::uint8_t>(p.sorting));  // sorting
  r.push_back(j.twoBit ? 2 : 1);                      // bits per sample
  r.push_back(static_cast<std::uint8_t>(p.planes));   // planes
  r.push_back(static_cast<std::uint8_t>(p.colour));   // colour
  r.push_back(static_cast<std::uint8_t>(j.mode));     // compression
  // Encryption puts a second length, that of the ciphertext, between the fixed part and the data.
  // The size in the fixed part stays that of the plain data.
  if (j.encrypt && !p.blank) {
    Bytes c = Encrypt(data, j.key, j.iv);
    Put32(r, static_cast<std::uint32_t>(c.size()));
    r.insert(r.end(), c.begin(), c.end());
  } else {
    r.insert(r.end(), data.begin(), data.end());
  }
  return r;
}

// The trailer for a job of `before` bytes so far, with the alignment line
// when the job would end on a 512-byte boundary.
inline std::string Trailer(const JobSpec& j, std::size_t before, bool alignmentRule = true) {
  std::string head = "\033E" + kUel + Line("@PJL") + Line("@PJL COMMENT " + j.title) +
                     Line("@PJL COMMENT TOTAL," + std::to_string(j.pages.size()) + ",PAGES");
  std::string tail = Line("@PJL SET TIMEOUT=5") + Line("@PJL EOJ") + kUel;
  std::string align = Line("@PJL COMMENT DATA ALIGNMENT 512");
  // A job that would total 1024 bytes gets the 33-byte line and ends at 1057. With alignmentRule
  // false the line is left out, which lets tests build the faulty form.
  if (alignmentRule && (before + head.size() + tail.size()) % 512 == 0) return head + align + tail;
  return head + tail;
}

inline Bytes Job(const JobSpec& j) {
  std::string h = Header(j);
  Bytes out(h.begin(), h.end());
  for (const auto& p : j.pages) {
    Bytes r = PageRecord(j, p);
    out.insert(out.end(), r.begin(), r.end());
  }
  if (j.trailer) {
    // The size is taken before the trailer is appended, as Trailer adds its own length.
    std::string t = Trailer(j, out.size());
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

inline JobSpec TwoPageJob(int mode = 2, bool encrypt = false) {
  JobSpec j;
  j.mode = mode;
  j.encrypt = encrypt;
  // The pages differ in size and content, so swapped pages or a size carried over from the first
  // would show.
  j.pages = {RandomPage(256, 96, 1), RandomPage(320, 64, 2)};
  return j;
}

}  // namespace sb
