// Pictures as pages: netpbm (PBM, PGM, PPM in raw and plain form, several
// images a file), PNG (libpng) and JPEG (libjpeg). A picture with a
// resolution is placed at its size as the job's scaling says (PlacePage);
// one without has no size of its own and is fitted to the printable area,
// unless the scaling is none (one pixel a dot). Either is centred.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>
#include <png.h>

#include "internal.h"

namespace printdoc {
namespace {

// Reads a picture file into a list of pictures and serves each one as a page of a document. The
// file's first bytes choose the decoder, which appends its pictures to the list or sets a reason
// and returns false. The list then moves into the document and stays unchanged there. Picture
// works out where a page lies on the paper and hands back the stored bitmap unscaled; Render asks
// it for that place, scales the bitmap to fit and cuts out the wanted rows. The size limits are
// checked before memory for a bitmap is taken.
constexpr long kMaxSide = 60000;          // pixels a side
// This comes to 419,430,400. Sides within kMaxSide can still exceed it: 60000 x 60000 is
// 3,600,000,000.
constexpr long kMaxPixels = 400L << 20;  // pixels a picture

// ---- netpbm -----------------------------------------------------------------

struct Reader {
  // A reference, not a copy: the bytes must outlive the Reader.
  const std::vector<std::uint8_t>& b;
  size_t pos = 0;
  // Stops on the next byte that is neither white space nor part of a comment, without taking it.
  // False means the data ended first.
  bool SkipSpace() {
    while (pos < b.size()) {
      if (b[pos] == '#') {
        while (pos < b.size() && b[pos] != '\n') ++pos;
      } else if (std::isspace(b[pos])) {
        ++pos;
      } else {
        return true;
      }
    }
    return false;
  }
  // The byte after the last digit stays unread. False when there is no digit or the value passes
  // max; testing after each digit also keeps n from overflowing, however long the number is.
  bool Number(long* v, long max) {
    if (!SkipSpace()) return false;
    long n = 0;
    size_t start = pos;
    while (pos < b.size() && b[pos] >= '0' && b[pos] <= '9') {
      n = n * 10 + (b[pos++] - '0');
      if (n > max) return false;
    }
    *v = n;
    return pos > start;
  }
};

// An error in a later image fails the whole file, although the earlier ones are already in out;
// OpenPictures then drops them.
bool ReadNetpbm(const std::vector<std::uint8_t>& bytes, std::vector<Picture>* out, std::string* reason) {
  Reader r{bytes};
  while (r.SkipSpace()) {
    if (r.pos + 2 > bytes.size() || bytes[r.pos] != 'P' || bytes[r.pos + 1] < '1' || bytes[r.pos + 1] > '6') {
      if (!out->empty()) break;  // trailing bytes after the last image
      *reason = "is not a netpbm file";
      return false;
    }
    int kind = bytes[r.pos + 1] - '0';
    r.pos += 2;
    long w = 0, h = 0, maxval = 1;
    // The sides are checked before their product is formed. Kinds 1 and 4 carry no maxval in the
    // header, so for them it stays 1.
    if (!r.Number(&w, kMaxSide) || !r.Number(&h, kMaxSide) || w < 1 || h < 1 || w * h > kMaxPixels ||
        ((kind % 3) != 1 && (!r.Number(&maxval, 65535) || maxval < 1))) {
      *reason = "has a bad netpbm header (image " + std::to_string(out->size() + 1) + ")";
      return false;
    }
    bool raw = kind >= 4;
    // Number stopped on that byte. Skipping more than one would eat pixel bytes that happen to
    // have the value of a space, such as 32.
    if (raw) ++r.pos;  // the single white space after the header
    Picture p;
    PageBitmap& bm = p.bitmap;
    bm.width = static_cast<int>(w);
    bm.height = static_cast<int>(h);
    // Plain kinds 1 to 3 and raw kinds 4 to 6 fall on the same three types: kind 5 gives 4 % 3 =
    // 1.
    int type = (kind - 1) % 3;  // 0 bitmap, 1 grey, 2 colour
    bm.format = type == 0 ? PageBitmap::kMono1 : type == 1 ? PageBitmap::kGray8 : PageBitmap::kRgb24;
    // Bitmap rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2.
    bm.stride = type == 0 ? static_cast<int>((w + 7) / 8) : static_cast<int>(w) * (type == 1 ? 1 : 3);
    bm.data.assign(static_cast<size_t>(bm.stride) * h, 0);
    auto truncated = [&] {
      *reason = "ends inside image " + std::to_string(out->size() + 1);
      return false;
    };
    // Raw bitmap rows are already packed as kMono1 is here, the leftmost pixel in the high bit, so
    // they are copied whole.
    if (type == 0 && raw) {
      size_t n = bm.data.size();
      if (r.pos + n > bytes.size()) return truncated();
      std::memcpy(bm.data.data(), bytes.data() + r.pos, n);
      r.pos += n;
    } else if (type == 0) {
      for (long y = 0; y < h; ++y) {
        for (long x = 0; x < w; ++x) {
          // Plain bits may stand together without space between them, so they are taken a byte at
          // a time and not with Number.
          if (!r.SkipSpace()) return truncated();
          if (bytes[r.pos] != '0' && bytes[r.pos] != '1') return truncated();
          // Pixel 10 of a row goes into byte 1 as 0x80 >> 2 = 0x20. The data start as zeros, so
          // only ones need writing.
          if (bytes[r.pos++] == '1') bm.data[y * bm.stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
      }
    } else {
      size_t samples = static_cast<size_t>(w) * h * (type == 1 ? 1 : 3);
      int bytesPer = maxval > 255 ? 2 : 1;
      // One check for all raw samples lets the loop read them untested. Plain samples have no
      // fixed length; Number finds where they end.
      if (raw && r.pos + samples * bytesPer > bytes.size()) return truncated();
      for (size_t i = 0; i < samples; ++i) {
        long v;
        if (raw) {
          // Two-byte samples have the high byte first.
          v = bytesPer == 2 ? (bytes[r.pos] << 8 | bytes[r.pos + 1]) : bytes[r.pos];
          r.pos += bytesPer;
        } else if (!r.Number(&v, 65535)) {
          return truncated();
        }
        // A sample above maxval would scale past 255 and wrap in the cast to a byte.
        if (v > maxval) v = maxval;
        // Half of maxval is added to round to the nearest: with maxval 15, a 7 becomes (1785 + 7)
        // / 15 = 119.
        bm.data[i] = static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
      }
    }
    out->push_back(std::move(p));
  }
  if (out->empty()) {
    *reason = "has no image";
    return false;
  }
  return true;
}

// ---- PNG ----------------------------------------------------------------------

bool ReadPng(const std::string& path, std::vector<Picture>* out, std::string* reason) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *reason = std::string("is not a readable PNG: ") + image.message;
    return false;
  }
  if (image.width > kMaxSide || image.height > kMaxSide ||
      static_cast<long>(image.width) * image.height > kMaxPixels) {
    // The read begun above still holds its state, and the finishing call that would release it is
    // not reached.
    png_image_free(&image);
    *reason = "is too large";
    return false;
  }
  // Transparent parts print as paper: composite on white.
  image.format = PNG_FORMAT_RGB;
  Picture p;
  p.bitmap.format = PageBitmap::kRgb24;
  p.bitmap.width = static_cast<int>(image.width);
  p.bitmap.height = static_cast<int>(image.height);
  p.bitmap.stride = p.bitmap.width * 3;
  p.bitmap.data.resize(static_cast<size_t>(p.bitmap.stride) * p.bitmap.height);
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, p.bitmap.data.data(), p.bitmap.stride, nullptr)) {
    *reason = std::string("is a broken PNG: ") + image.message;
    png_image_free(&image);
    return false;
  }
  // The resolution (pHYs, per metre) needs the full reader.
  if (FILE* f = fopen(path.c_str(), "rb")) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back here with a nonzero value, which skips the block.
    // The clean-up below runs either way, and the picture is still returned, since its pixels are
    // already read.
    if (png && info && !setjmp(png_jmpbuf(png))) {
      png_init_io(png, f);
      png_read_info(png, info);
      png_uint_32 rx = 0, ry = 0;
      int unit = 0;
      // With another unit, pHYs gives only the shape of a pixel and no size.
      if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx > 0 && ry > 0) {
        // An inch is 0.0254 m, so 11811 dots a metre come to about 300 an inch.
        p.dpiX = rx * 0.0254;
        p.dpiY = ry * 0.0254;
      }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
  }
  out->push_back(std::move(p));
  return true;
}

// ---- JPEG ---------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg keeps a pointer to it, and JpegFail casts that pointer
  // back to the whole struct.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Takes the place of libjpeg's own handler, which ends the process. An error_exit must not return
// to libjpeg, so this one stores the message and jumps to the setjmp in ReadJpeg.
void JpegFail(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  longjmp(e->jump, 1);
}

bool ReadJpeg(const std::string& path, std::vector<Picture>* out, std::string* reason) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    *reason = "cannot be opened";
    return false;
  }
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  Picture p;
  // Set before jpeg_create_decompress, so an error from there on lands here. info starts zeroed,
  // which lets the destroy call work even when nothing has been created yet.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    fclose(f);
    *reason = std::string("is a broken JPEG: ") + err.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, f);
  jpeg_read_header(&info, TRUE);
  if (info.image_width > kMaxSide || info.image_height > kMaxSide ||
      static_cast<long>(info.image_width) * info.image_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    fclose(f);
    *reason = "is too large";
    return false;
  }
  bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  // libjpeg converts while it decodes; the choice must agree with the format and stride set below,
  // one byte a pixel or three.
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  p.bitmap.format = grey ? PageBitmap::kGray8 : PageBitmap::kRgb24;
  p.bitmap.width = static_cast<int>(info.output_width);
  p.bitmap.height = static_cast<int>(info.output_height);
  p.bitmap.stride = p.bitmap.width * (grey ? 1 : 3);
  p.bitmap.data.resize(static_cast<size_t>(p.bitmap.stride) * p.bitmap.height);
  // The library moves output_scanline on by the rows it delivers, so the row pointer is worked out
  // from it and the loop needs no counter.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = p.bitmap.data.data() + static_cast<size_t>(info.output_scanline) * p.bitmap.stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  // Unit 0 means the densities are only a ratio, not a resolution.
  if (info.saw_JFIF_marker && info.X_density > 0 && info.Y_density > 0 && info.density_unit != 0) {
    double perInch = info.density_unit == 1 ? 1.0 : 2.54;  // unit 2 is dots per centimetre
    // 118 dots a centimetre become 118 * 2.54 = 299.72 an inch.
    p.dpiX = info.X_density * perInch;
    p.dpiY = info.Y_density * perInch;
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  fclose(f);
  out->push_back(std::move(p));
  return true;
}

// Nearest-neighbour scaling to w x h.
PageBitmap Scale(const PageBitmap& src, int w, int h) {
  if (w == src.width && h == src.height) return src;
  PageBitmap dst;
  dst.format = src.format;
  dst.width = w;
  dst.height = h;
  int bpp = src.format == PageBitmap::kRgb24 ? 3 : 1;
  dst.stride = src.format == PageBitmap::kMono1 ? (w + 7) / 8 : w * bpp;
  dst.data.assign(static_cast<size_t>(dst.stride) * h, 0);
  for (int y = 0; y < h; ++y) {
    // Rounding down keeps sy below src.height. From 3 rows to 6, rows 0 to 5 read 0, 0, 1, 1, 2,
    // 2. The columns work the same way. Both w and h must be at least 1, which Picture sees to.
    int sy = static_cast<int>(static_cast<long long>(y) * src.height / h);
    const std::uint8_t* s = src.data.data() + static_cast<size_t>(sy) * src.stride;
    std::uint8_t* d = dst.data.data() + static_cast<size_t>(y) * dst.stride;
    for (int x = 0; x < w; ++x) {
      int sx = static_cast<int>(static_cast<long long>(x) * src.width / w);
      if (src.format == PageBitmap::kMono1) {
        if (s[sx / 8] & (0x80 >> (sx % 8))) d[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      } else {
        std::memcpy(d + x * bpp, s + sx * bpp, bpp);
      }
    }
  }
  return dst;
}

// Inside this class the method Picture hides the type of that name, so the type is written struct
// Picture.
class PictureDocument : public Document {
 public:
  explicit PictureDocument(std::vector<struct Picture> pictures) : pictures_(std::move(pictures)) {}
  int PageCount(const PageGeometry&) override { return static_cast<int>(pictures_.size()); }

  // Gives 2 for a page wider than high, else 1, also for a square or an index out of range. With a
  // resolution, inches are compared, not pixels: 1200 x 1000 at 600 x 300 dpi is 2 by 3.33 inches
  // and gives 1.
  int Orientation(int index) override {
    if (index < 0 || index >= static_cast<int>(pictures_.size())) return 1;
    const struct Picture& p = pictures_[index];
    double w = p.dpiX > 0 && p.dpiY > 0 ? p.bitmap.width / p.dpiX : p.bitmap.width;
    double h = p.dpiX > 0 && p.dpiY > 0 ? p.bitmap.height / p.dpiY : p.bitmap.height;
    return w > h ? 2 : 1;
  }

  // The result points into pictures_, so it lives no longer than the document. place receives the
  // format and the rectangle on the page, not pixels; the caller does the scaling.
  const PageBitmap* Picture(int index, const PageGeometry& g, PageBitmap* place) override {
    if (index < 0 || index >= static_cast<int>(pictures_.size())) return nullptr;
    const struct Picture& p = pictures_[index];
    // Its size on paper at its own resolution, in device pixels.
    const bool sized = p.dpiX > 0 && p.dpiY > 0;
    // 600 pixels at 300 dpi on a 600 dpi device are 600 * 600 / 300 = 1200 device pixels wide.
    double w = sized ? p.bitmap.width * g.dpiX / p.dpiX : p.bitmap.width;
    double h = sized ? p.bitmap.height * g.dpiY / p.dpiY : p.bitmap.height;
    PageGeometry own = g;
    // Only kAuto is replaced; a scaling the job names goes to PlacePage as it is.
    if (!sized && g.scaling == Scaling::kAuto) own.scaling = Scaling::kFit;
    const Placement at = PlacePage(w, h, own);
    *place = PageBitmap{};
    place->format = p.bitmap.format;
    place->x = static_cast<int>(std::lround(at.x));
    place->y = static_cast<int>(std::lround(at.y));
    // A tiny or very thin picture could round to 0, and Scale divides by these sides.
    place->width = std::max(1, static_cast<int>(std::lround(at.width)));
    place->height = std::max(1, static_cast<int>(std::lround(at.height)));
    return &p.bitmap;
  }

  // Gives the rows from top on, up to the bottom of the printable area when rows is negative. Only
  // rows are cut; x and width stay those of the placed picture. A band that misses the picture
  // succeeds with height 0 and no data.
  bool Render(int index, const PageGeometry& g, int top, int rows, PageBitmap* out, std::string* reason) override {
    PageBitmap where;
    const PageBitmap* picture = Picture(index, g, &where);
    if (!picture) {
      *reason = "has no page " + std::to_string(index + 1);
      return false;
    }
    PageBitmap placed = Scale(*picture, where.width, where.height);
    // The picture's rows within [top, bottom) of the printable area.
    int bottom = rows < 0 ? g.height : std::min(g.height, top + rows);
    // With top 100, rows 50 and a picture 200 high at y 120, y0 is 120 and y1 is 150, which gives
    // 30 rows.
    int y0 = std::max({0, top, where.y}), y1 = std::min(where.y + where.height, bottom);
    *out = PageBitmap{};
    out->format = placed.format;
    out->stride = placed.stride;
    out->width = where.width;
    out->x = where.x;
    out->y = y0;
    out->height = std::max(0, y1 - y0);
    if (out->height > 0) {
      // placed begins at where.y, so page rows are turned into its own rows first; in that
      // example, rows 0 to 29.
      out->data.assign(placed.data.begin() + static_cast<long>(y0 - where.y) * placed.stride,
                       placed.data.begin() + static_cast<long>(y1 - where.y) * placed.stride);
    }
    return true;
  }

 private:
  std::vector<struct Picture> pictures_;
};

}  // namespace

// head needs only the first bytes of the file, as the decoders read it again from path. Anything
// that is neither PNG nor JPEG by its signature is tried as netpbm. Null is returned with reason
// set.
std::unique_ptr<Document> OpenPictures(const std::string& path, const std::vector<std::uint8_t>& head,
                                       std::string* reason) {
  std::vector<Picture> pictures;
  bool ok;
  if (head.size() >= 8 && std::memcmp(head.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
    ok = ReadPng(path, &pictures, reason);
  } else if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    ok = ReadJpeg(path, &pictures, reason);
  } else {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ok = ReadNetpbm(bytes, &pictures, reason);
  }
  if (!ok) return nullptr;
  return PicturesAsDocument(std::move(pictures));
}

// Also used by RasterDocument, which wraps each decoded page as a document of one picture.
std::unique_ptr<Document> PicturesAsDocument(std::vector<Picture> pictures) {
  return std::make_unique<PictureDocument>(std::move(pictures));
}

}  // namespace printdoc
