// Damaged and crafted documents: a picture that ends early is refused (JPEG
// as PNG and netpbm are), and one whose header promises far more than its
// file holds is refused without taking memory for the promise. Each open
// runs in a child process whose address space has little room to spare.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <printdoc/document.h>

#include "test_root.h"

namespace {

std::vector<unsigned char> Jpeg(int w, int h) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(w));
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < w; ++x) row[x] = static_cast<unsigned char>((x * 7 + info.next_scanline * 13) * 31);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<unsigned char> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  free(out);
  return bytes;
}

void PutBE(std::vector<unsigned char>* b, size_t at, unsigned v, int n) {
  for (int i = 0; i < n; ++i) (*b)[at + i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
}

// A PNG chunk with its length and CRC.
void Chunk(std::vector<unsigned char>* png, const char* type, const std::vector<unsigned char>& data) {
  size_t at = png->size();
  png->resize(at + 4);
  PutBE(png, at, static_cast<unsigned>(data.size()), 4);
  png->insert(png->end(), type, type + 4);
  png->insert(png->end(), data.begin(), data.end());
  uLong crc = crc32(0, png->data() + at + 4, static_cast<uInt>(4 + data.size()));
  at = png->size();
  png->resize(at + 4);
  PutBE(png, at, static_cast<unsigned>(crc), 4);
}

// A PNG whose header says w x h (RGB) and whose data is one short row.
std::vector<unsigned char> PngPromising(unsigned w, unsigned h) {
  std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> ihdr(13, 0);
  PutBE(&ihdr, 0, w, 4);
  PutBE(&ihdr, 4, h, 4);
  ihdr[8] = 8;  // bits
  ihdr[9] = 2;  // RGB
  Chunk(&png, "IHDR", ihdr);
  unsigned char raw[4] = {0, 255, 255, 255};
  std::vector<unsigned char> z(64);
  uLongf zn = z.size();
  compress(z.data(), &zn, raw, sizeof raw);
  z.resize(zn);
  Chunk(&png, "IDAT", z);
  Chunk(&png, "IEND", {});
  return png;
}

std::string Write(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

long VirtualBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7)) * 1024;
  }
  return 0;
}

// Opens the document in a child with 128 MB of address space to spare: 0
// refused with a reason containing `why`, 1 opened, 2 the wrong reason,
// other values a crash (out of memory).
int OpenWithLittleMemory(const std::string& path, const std::string& why) {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(VirtualBytes() + (128L << 20));
    setrlimit(RLIMIT_AS, &limit);
    std::string reason;
    auto doc = printdoc::OpenDocument(path, &reason);
    _exit(doc ? 1 : reason.find(why) != std::string::npos ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(HostileDocuments, PicturesThatEndEarlyAreRefused) {
  const std::string dir = testroot::Fresh();
  std::vector<unsigned char> whole = Jpeg(256, 256);
  std::string reason;
  ASSERT_TRUE(printdoc::OpenDocument(Write(dir + "/whole.jpg", whole), &reason)) << reason;
  std::vector<unsigned char> half(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  EXPECT_FALSE(printdoc::OpenDocument(Write(dir + "/half.jpg", half), &reason));
  EXPECT_NE(reason.find("Premature end"), std::string::npos) << reason;
}

TEST(HostileDocuments, HeadersThatPromiseHugePicturesCostNoMemory) {
  const std::string dir = testroot::Fresh();
  // A JPEG's frame header enlarged to 8,000 x 8,000 over 64 x 64 rows of data.
  std::vector<unsigned char> jpeg = Jpeg(64, 64);
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      PutBE(&jpeg, i + 5, 8000, 2);
      PutBE(&jpeg, i + 7, 8000, 2);
      break;
    }
  }
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* why;
  };
  const std::string ppm = "P6\n8000 8000\n255\n";
  const std::string plain = "P2\n8000 8000\n255\n1 2 3\n";
  for (const Case& c : {Case{"frame.jpg", jpeg, "premature end of data segment"},
                        Case{"promise.png", PngPromising(12000, 12000), "promises more"},
                        Case{"header.ppm", {ppm.begin(), ppm.end()}, "ends inside image 1"},
                        Case{"plain.pgm", {plain.begin(), plain.end()}, "ends inside image 1"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenWithLittleMemory(Write(dir + "/" + c.name, c.bytes), c.why), 0);
  }
}

// A FIFO is read once: its whole text prints (nothing lost to the look at
// its first bytes), and one nobody writes to is refused after the
// time-out instead of waiting for ever. Each open runs in a child that a
// hang would not outlive.
TEST(HostileDocuments, FifoIsReadOnceWithATimeout) {
  const std::string dir = testroot::Fresh();
  for (bool written : {true, false}) {
    SCOPED_TRACE(written ? "written" : "nobody writes");
    const std::string fifo = dir + (written ? "/text.fifo" : "/silent.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t writer = 0;
    if (written) {
      writer = fork();
      if (writer == 0) {
        FILE* f = std::fopen(fifo.c_str(), "w");
        std::fputs("first line\fsecond page\n", f);
        std::fclose(f);
        _exit(0);
      }
    }
    pid_t pid = fork();
    if (pid == 0) {
      alarm(10);
      std::string reason;
      printdoc::StreamLimits limits;
      limits.timeoutMs = 300;
      auto doc = printdoc::OpenDocument(fifo, &reason, limits);
      printdoc::PageGeometry g;
      g.width = 4800;
      g.height = 6600;
      if (written) {
        const printdoc::TextPage* first = doc && doc->PageCount(g) == 2 ? doc->Text(0, g) : nullptr;
        _exit(first && !first->runs.empty() && first->runs[0].text == U"first line" ? 0 : 1);
      }
      _exit(!doc && reason.find("sent nothing") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (writer) waitpid(writer, nullptr, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
