// Pages, page job records and an independent JBIG decoder (JBIG-KIT's own)
// for the tests of the printer output.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include <models/models.h>
#include <render/output.h>
#include <settings/config.h>
#include <win/winspool.h>

namespace outtest {

// A deterministic 1-bit page with text-like runs, edges and solid corners.
inline std::vector<BYTE> Page(DWORD width, DWORD height, unsigned seed) {
  DWORD bpl = (width + 7) / 8;
  std::vector<BYTE> img(static_cast<size_t>(bpl) * height, 0);
  unsigned x = seed * 2654435761u + 1;
  for (DWORD y = 0; y < height; ++y) {
    for (DWORD b = 0; b < bpl; ++b) {
      x = x * 1103515245u + 12345u;
      bool ink = ((y / 12) % 3 != 2) && ((b / 5) % 4 != 3);
      img[static_cast<size_t>(y) * bpl + b] = ink ? static_cast<BYTE>(x >> 16) : 0;
    }
  }
  img.front() = 0xA5;
  img[bpl - 1] = 0x3C;
  img[static_cast<size_t>(bpl) * (height - 1)] = 0x81;
  img.back() = 0x7E;
  return img;
}

struct JobDeleter {
  void operator()(PAGEJOB* job) const {
    Band_FreePageResource(job);
    delete job;
  }
};
using Job = std::unique_ptr<PAGEJOB, JobDeleter>;

// A page job of a host-rendered printer holding a copy of the image.
inline Job MakeJob(const std::vector<BYTE>& img, DWORD width, DWORD height, DWORD mode) {
  Job job(new PAGEJOB{});
  job->DriverFeature = DF_GDI;
  job->compressMode = mode;
  job->JBig_order = 0;
  job->JBig_options = 8;
  job->PrintQuality = 600;
  job->fmWidth = width;
  job->fmHeight = height;
  job->fmWidthBytes = (width + 7) / 8;
  job->len = static_cast<DWORD>(img.size());
  job->data = static_cast<BYTE*>(std::malloc(img.size()));
  std::memcpy(job->data, img.data(), img.size());
  job->curPaper = 2;
  job->epPageIndex = 1;
  return job;
}

inline DWORD U32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }

// The bi-level image header of a single-stripe, single-layer image.
inline std::vector<BYTE> Bih(DWORD width, DWORD height, int options) {
  std::vector<BYTE> h = {0, 0, 1, 0};
  for (DWORD v : {width, height, height}) {
    for (int s = 24; s >= 0; s -= 8) h.push_back(static_cast<BYTE>(v >> s));
  }
  h.push_back(0);  // MX
  h.push_back(0);  // MY
  h.push_back(0);  // order
  h.push_back(static_cast<BYTE>(options));
  return h;
}

// A JBIG entity decoded by JBIG-KIT, fed one byte at a time.
struct Decoded {
  bool ok = false;
  DWORD width = 0, height = 0;
  std::vector<BYTE> image;
};
inline Decoded DecodeJbig(const std::vector<BYTE>& bie) {
  Decoded d;
  jbg_dec_state s;
  jbg_dec_init(&s);
  int rc = JBG_EAGAIN;
  for (size_t i = 0; i < bie.size() && rc == JBG_EAGAIN; ++i) {
    size_t used = 0;
    rc = jbg_dec_in(&s, const_cast<BYTE*>(&bie[i]), 1, &used);
  }
  if (rc == JBG_EOK) {
    d.ok = true;
    d.width = static_cast<DWORD>(jbg_dec_getwidth(&s));
    d.height = static_cast<DWORD>(jbg_dec_getheight(&s));
    const BYTE* img = jbg_dec_getimage(&s, 0);
    d.image.assign(img, img + jbg_dec_getsize(&s));
  }
  jbg_dec_free(&s);
  return d;
}

// A printer of the model on a USB port, with the printer attributes given.
inline HANDLE Install(const std::u16string& name, const std::string& model, DWORD attributes = PRINTER_ATTRIBUTE_LOCAL) {
  std::string error;
  auto m = models::Find(model, &error);
  EXPECT_TRUE(m) << error;
  if (!m) return nullptr;
  EXPECT_TRUE(models::InstallDriverSettings(*m, &error)) << error;
  std::u16string port = u"USB001";
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(name.c_str());
  info.pDriverName = m->driver.data();
  info.pPortName = port.data();
  info.Attributes = attributes;
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(MISC_SetPrinterInfo(name.c_str()), 1);
  return h;
}

}  // namespace outtest
