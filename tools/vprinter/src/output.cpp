// What the virtual printer and the inspector leave behind: each printed page
// (or, two-sided, each side of a sheet, or each whole sheet) as a 1-bit PNG,
// and a summary file per job with its settings, its pages and every finding.
// File names carry only numbers, never a text of the stream.
#include <dirent.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

#include <vprinter/vprinter.h>

namespace vprinter {

namespace {

// Writes a file under a temporary name and renames it over the target.
std::string WriteWhole(const std::string& path, const std::string& text) {
  // The temporary name lies in the target's own directory, so the rename is a single step on one
  // filesystem: a reader finds the old file or the whole new one. An empty result means success,
  // any other text is the error.
  std::string tmp = path + ".part";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    // The stream buffers its output, so a full disk may show only once the buffer is written; the
    // flush brings that error out before the check.
    f.flush();
    if (!f) {
      std::remove(tmp.c_str());
      return "cannot write " + tmp;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return "cannot rename " + tmp;
  }
  return {};
}

// Owns the file and the libpng structures, so that each return in WritePagePng releases what was
// made up to that point. The info struct may still be null when its creation failed.
struct PngWriter {
  FILE* f = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (f) std::fclose(f);
  }
};

// A picture 1 bit per pixel, most significant bit leftmost, 1 = black.
struct BitsView {
  std::uint32_t width, height;
  std::size_t line;
  const std::uint8_t* data;
};

std::string WritePng(const std::string& path, const BitsView& b, int dpi) {
  std::string tmp = path + ".part";
  {
    PngWriter w;
    w.f = std::fopen(tmp.c_str(), "wb");
    if (!w.f) return "cannot create " + tmp;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png) return "out of memory";
    w.info = png_create_info_struct(w.png);
    if (!w.info) return "out of memory";
    std::vector<png_byte> row(b.line);
    if (setjmp(png_jmpbuf(w.png))) {
      std::remove(tmp.c_str());
      return "cannot write " + tmp;
    }
    png_init_io(w.png, w.f);
    png_set_IHDR(w.png, w.info, b.width, b.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
      auto ppm = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
      png_set_pHYs(w.png, w.info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    png_write_info(w.png, w.info);
    for (std::uint32_t y = 0; y < b.height; ++y) {
      // In the page 1 is black; in a grey PNG 0 is.
      const std::uint8_t* src = b.data + y * b.line;
      for (std::size_t x = 0; x < b.line; ++x) row[x] = static_cast<png_byte>(~src[x]);
      png_write_row(w.png, row.data());
    }
    png_write_end(w.png, nullptr);
    if (std::fflush(w.f) != 0 || std::ferror(w.f)) {
      std::remove(tmp.c_str());
      return "cannot write " + tmp;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return "cannot rename " + tmp;
  }
  return {};
}

}  // namespace

// Three digits are a minimum width, not a limit: job 7, copy 1, page 12 gives
// job007-copy1-page012.png, and job 1234 keeps all its digits.
std::string PageFileName(int job, int copy, int page) {
  char name[64];
  std::snprintf(name, sizeof name, "job%03d-copy%d-page%03d.png", job, copy, page);
  return name;
}

std::string WritePagePng(const std::string& path, const streamdecode::Page& page, int dpi) {
  if (!page.decoded) return "the page was not decoded";
  const std::size_t line = (page.width + 7) / 8;
  if (page.image.size() < line * page.height) return "the page image is short";
  return WritePng(path, BitsView{page.width, page.height, line, page.image.data()}, dpi);
}

std::string SideFileName(int job, int copy, int sheet, bool back) {
  char name[64];
  std::snprintf(name, sizeof name, "job%03d-copy%d-sheet%03d-%s.png", job, copy, sheet, back ? "back" : "front");
  return name;
}

std::string SheetFileName(int job, int copy, int sheet) {
  char name[64];
  std::snprintf(name, sizeof name, "job%03d-copy%d-sheet%03d.png", job, copy, sheet);
  return name;
}

struct Bits {
  std::uint32_t width = 0, height = 0;
  std::size_t line = 0;
  std::vector<std::uint8_t> data;

  Bits(std::uint32_t w, std::uint32_t h) : width(w), height(h), line((w + 7) / 8), data(line * h, 0) {}
  bool Get(std::uint32_t x, std::uint32_t y) const { return data[y * line + x / 8] >> (7 - x % 8) & 1; }
  void Set(std::uint32_t x, std::uint32_t y) { data[y * line + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); }
  BitsView View() const { return {width, height, line, data.data()}; }
};

namespace {

constexpr std::uint32_t kSheetGap = 48;  // pixels between the sides of a sheet

void Paste(Bits* to, const BitsView& from, std::uint32_t x0, std::uint32_t y0) {
  for (std::uint32_t y = 0; y < from.height && y0 + y < to->height; ++y) {
    const std::uint8_t* row = from.data + y * from.line;
    for (std::uint32_t x = 0; x < from.width && x0 + x < to->width; ++x) {
      if (row[x / 8] >> (7 - x % 8) & 1) to->Set(x0 + x, y0 + y);
    }
  }
}

// Grey as dots: one pixel in every `step` by `step` square, rows offset so
// that no lines show.
void Dots(Bits* to, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint32_t step) {
  for (std::uint32_t y = y0; y < y0 + h && y < to->height; ++y) {
    for (std::uint32_t x = x0 + (y / step % 2) * (step / 2); x < x0 + w && x < to->width; x += step) {
      if (y % step == 0) to->Set(x, y);
    }
  }
}

// The side as it lies on its paper: the printable area, which the printer
// centres, inside the paper's unprintable margin.
Bits OnPaper(const streamdecode::Page& page, int dpi) {
  BitsView printable{page.width, page.height, (page.width + 7) / 8, page.image.data()};
  int w = 0, l = 0;
  std::uint32_t pw = page.width, ph = page.height;
  if (streamdecode::PaperSize(page.paper, &w, &l)) {
    auto pixels = [&](int mm100) { return static_cast<std::uint32_t>(static_cast<long long>(mm100) * dpi / 2540); };
    // The page may be turned across the feed.
    if ((page.width > page.height) != (w > l)) std::swap(w, l);
    pw = std::max(pw, pixels(w));
    ph = std::max(ph, pixels(l));
  }
  Bits paper(pw, ph);
  std::uint32_t mx = (pw - page.width) / 2, my = (ph - page.height) / 2;
  Dots(&paper, 0, 0, pw, my, 4);
  Dots(&paper, 0, my + page.height, pw, ph - my - page.height, 4);
  Dots(&paper, 0, my, mx, page.height, 4);
  Dots(&paper, mx + page.width, my, pw - mx - page.width, page.height, 4);
  Paste(&paper, printable, mx, my);
  return paper;
}

Bits AsPrinted(const streamdecode::Page& page) {
  Bits b(page.width, page.height);
  std::copy(page.image.begin(), page.image.begin() + static_cast<long>(b.data.size()), b.data.begin());
  return b;
}

Bits Turned(const Bits& b) {
  Bits out(b.width, b.height);
  for (std::uint32_t y = 0; y < b.height; ++y) {
    for (std::uint32_t x = 0; x < b.width; ++x) {
      if (b.Get(x, y)) out.Set(b.width - 1 - x, b.height - 1 - y);
    }
  }
  return out;
}

// The sheet's binding edge runs down the side (not across it): for the long
// edge of an upright page, the short edge of a wide one.
bool BindingRunsDown(const streamdecode::Job& job, const Bits& side) {
  return job.shortEdge != (side.height >= side.width);
}

// The back as a reader sees it after turning the sheet over its binding
// edge. The duplexer feeds the sheet back trailing edge first, so the back's
// first line lies along the front's last: turned over an edge that runs
// down the side, that is upside down.
Bits BackAsSeen(const streamdecode::Job& job, Bits back) {
  return BindingRunsDown(job, back) ? Turned(back) : back;
}

// Front and back of a sheet in one picture: side by side when the binding
// edge runs down, one above the other when it runs across, with a dotted
// gap between them.
Bits Sheet(const streamdecode::Job& job, const Bits& front, const Bits& back) {
  bool across = BindingRunsDown(job, front);
  std::uint32_t w = across ? front.width + kSheetGap + back.width : std::max(front.width, back.width);
  std::uint32_t h = across ? std::max(front.height, back.height) : front.height + kSheetGap + back.height;
  Bits sheet(w, h);
  Paste(&sheet, front.View(), 0, 0);
  if (across) {
    Dots(&sheet, front.width, 0, kSheetGap, h, 2);
    Paste(&sheet, back.View(), front.width + kSheetGap, 0);
  } else {
    Dots(&sheet, 0, front.height, w, kSheetGap, 2);
    Paste(&sheet, back.View(), 0, front.height + kSheetGap);
  }
  return sheet;
}

}  // namespace

int NextJobNumber(const std::string& dir) {
  int next = 1;
  DIR* d = opendir(dir.c_str());
  if (!d) return next;
  while (dirent* e = readdir(d)) {
    int n = 0;
    // Takes one more than the highest number found, so gaps are not filled: with job002 and job009
    // present the result is 10. A directory that cannot be opened gives 1.
    if (std::sscanf(e->d_name, "job%d-", &n) == 1 && n >= next && n < 1000000) next = n + 1;
  }
  closedir(d);
  return next;
}

JobSink::JobSink(std::string dir, const PrinterConfig& config, int firstJob, PageLayout layout)
    : dir_(std::move(dir)), config_(config), offset_(firstJob - 1), layout_(layout) {
  if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
}

streamdecode::Callbacks JobSink::Callbacks() {
  streamdecode::Callbacks cb;
  cb.context = this;
  cb.job = &OnJob;
  cb.page = &OnPage;
  cb.jobEnd = &OnJobEnd;
  cb.request = &OnRequest;
  cb.wakeup = &OnWakeup;
  return cb;
}

void JobSink::OnJob(void* self, const streamdecode::Job& job) {
  auto* s = static_cast<JobSink*>(self);
  s->pageText_.clear();
  s->heldBack_.reset();
  s->lastJob_ = job.number + s->offset_;
}

void JobSink::WriteSide(const std::string& name, const Bits& side, int dpi, int pages) {
  std::string why = WritePng(dir_ + name, side.View(), dpi);
  if (why.empty()) {
    pagesWritten_ += pages;
  } else {
    errors_.push_back(why);
  }
}

void JobSink::OnPage(void* self, const streamdecode::Job& job, const streamdecode::Page& page) {
  auto* s = static_cast<JobSink*>(self);
  int number = job.number + s->offset_;
  s->pageText_ += "\n" + streamdecode::DescribePage(job, page);
  const std::size_t line = (page.width + 7) / 8;
  if (page.decoded && page.image.size() >= line * page.height) {
    int dpi = job.resolution > 0 ? job.resolution : 600;
    Bits side = s->layout_.margins ? OnPaper(page, dpi) : AsPrinted(page);
    int sheet = job.duplex ? streamdecode::SheetOfPage(page.index) : page.index;
    bool back = job.duplex && streamdecode::IsBackSide(page.index);
    if (back) side = BackAsSeen(job, std::move(side));
    std::string name;
    if (!s->layout_.sheets) {
      name = job.duplex ? SideFileName(number, page.copy, sheet, back) : PageFileName(number, page.copy, page.index);
      s->WriteSide(name, side, dpi);
    } else if (back) {
      // The front comes next; a back left alone is written at the job's end.
      name = SheetFileName(number, page.copy, sheet);
      s->heldBack_ = std::make_shared<Bits>(std::move(side));
      s->heldSheet_ = sheet;
      s->heldDpi_ = dpi;
    } else {
      name = SheetFileName(number, page.copy, sheet);
      if (s->heldBack_ && s->heldSheet_ == sheet) {
        s->WriteSide(name, Sheet(job, side, *s->heldBack_), dpi, 2);
        s->heldBack_.reset();
      } else {
        s->WriteSide(name, side, dpi);
      }
    }
    s->pageText_ += "png = " + name + "\n";
  } else if (page.decoded) {
    s->errors_.push_back("the page image is short");
  }
  if (s->onPage) s->onPage(s->context, page);
}

void JobSink::OnJobEnd(void* self, const streamdecode::Job& job) {
  auto* s = static_cast<JobSink*>(self);
  int number = job.number + s->offset_;
  if (s->heldBack_) {
    s->WriteSide(SheetFileName(number, job.copy, s->heldSheet_), *s->heldBack_, s->heldDpi_);
    s->heldBack_.reset();
  }
  streamdecode::Job shown = job;
  shown.number = number;
  int findings = static_cast<int>(job.findings.size());
  std::string text = streamdecode::DescribeJob(shown) + s->pageText_;
  for (std::size_t at = 0; (at = s->pageText_.find("\nfinding = ", at)) != std::string::npos; ++at) ++findings;
  text += "\nfindings = " + std::to_string(findings) + "\n";
  char name[64];
  std::snprintf(name, sizeof name, "job%03d-copy%d.txt", number, job.copy);
  std::string why = WriteWhole(s->dir_ + name, text);
  if (!why.empty()) s->errors_.push_back(why);
  s->pageText_.clear();
  ++s->jobsWritten_;
  s->lastJob_ = number;
}

void JobSink::OnRequest(void* self, streamdecode::Request request) {
  auto* s = static_cast<JobSink*>(self);
  if (s->onRequest) s->onRequest(s->context, request);
}

void JobSink::OnWakeup(void* self) {
  auto* s = static_cast<JobSink*>(self);
  std::ofstream(s->dir_ + "/" + kWakeupFile, std::ios::app) << "wake-up\n";
}

}  // namespace vprinter
