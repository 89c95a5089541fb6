// What the virtual printer and the inspector leave behind: each printed page
// as a 1-bit PNG, and a summary file per job with its settings, its pages and
// every finding. File names carry only numbers, never a text of the stream.
#include <dirent.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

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
  // Rows hold eight pixels to a byte, with the last byte padded: a width of 2481 gives (2481 + 7)
  // / 8 = 311 bytes.
  const std::size_t line = (page.width + 7) / 8;
  if (page.image.size() < line * page.height) return "the page image is short";
  std::string tmp = path + ".part";
  {
    PngWriter w;
    w.f = std::fopen(tmp.c_str(), "wb");
    if (!w.f) return "cannot create " + tmp;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png) return "out of memory";
    w.info = png_create_info_struct(w.png);
    if (!w.info) return "out of memory";
    // Built before setjmp: libpng reports errors with longjmp, and that jump must not skip the
    // construction or destruction of a C++ object.
    std::vector<png_byte> row(line);
    if (setjmp(png_jmpbuf(w.png))) {
      std::remove(tmp.c_str());
      return "cannot write " + tmp;
    }
    png_init_io(w.png, w.f);
    png_set_IHDR(w.png, w.info, page.width, page.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
      // PNG wants pixels per metre: 600 / 0.0254 is about 23622.05, and adding 0.5 before the cut
      // rounds it to 23622.
      auto ppm = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
      png_set_pHYs(w.png, w.info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    png_write_info(w.png, w.info);
    for (std::uint32_t y = 0; y < page.height; ++y) {
      // In the page 1 is black; in a grey PNG 0 is.
      const std::uint8_t* src = page.image.data() + y * line;
      for (std::size_t x = 0; x < line; ++x) row[x] = static_cast<png_byte>(~src[x]);
      png_write_row(w.png, row.data());
    }
    png_write_end(w.png, nullptr);
    // The destructor ignores the result of fclose, so late write errors have to be caught here,
    // before the rename makes the file visible.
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

// The decoder's job numbers are shifted by firstJob - 1: with firstJob 10, its job 1 is stored as
// job 10.
JobSink::JobSink(std::string dir, const PrinterConfig& config, int firstJob)
    : dir_(std::move(dir)), config_(config), offset_(firstJob - 1) {
  if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
}

streamdecode::Callbacks JobSink::Callbacks() {
  streamdecode::Callbacks cb;
  // The decoder keeps a bare pointer to this sink, so the sink must stay in place and outlive it.
  cb.context = this;
  cb.job = &OnJob;
  cb.page = &OnPage;
  cb.jobEnd = &OnJobEnd;
  cb.request = &OnRequest;
  return cb;
}

void JobSink::OnJob(void* self, const streamdecode::Job& job) {
  auto* s = static_cast<JobSink*>(self);
  s->pageText_.clear();
  s->lastJob_ = job.number + s->offset_;
}

void JobSink::OnPage(void* self, const streamdecode::Job& job, const streamdecode::Page& page) {
  auto* s = static_cast<JobSink*>(self);
  int number = job.number + s->offset_;
  s->pageText_ += "\n" + streamdecode::DescribePage(job, page);
  if (page.decoded) {
    std::string name = PageFileName(number, page.copy, page.index);
    std::string why = WritePagePng(s->dir_ + name, page, job.resolution > 0 ? job.resolution : 600);
    if (why.empty()) {
      s->pageText_ += "png = " + name + "\n";
      ++s->pagesWritten_;
    } else {
      // A page that could not be written does not end the job: its description stays in the
      // summary, without a png line.
      s->errors_.push_back(why);
    }
  }
  if (s->onPage) s->onPage(s->context, page);
}

void JobSink::OnJobEnd(void* self, const streamdecode::Job& job) {
  auto* s = static_cast<JobSink*>(self);
  int number = job.number + s->offset_;
  streamdecode::Job shown = job;
  shown.number = number;
  int findings = static_cast<int>(job.findings.size());
  std::string text = streamdecode::DescribeJob(shown) + s->pageText_;
  // Adds the finding lines of the pages to the job's own list. Each page text was appended after a
  // newline, so a finding on its first line matches too; ++at steps past the last hit.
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

}  // namespace vprinter
