// The print host playing the graphics engine for one job: it enables the
// rendering driver's device context on the job's printer handle and drives
// it only through its hook table, document by document, page by page and
// band by band. Pictures and PDF pages reach the driver as bitmaps through
// DrvCopyBits, text documents as glyph runs through DrvTextOut; the engine
// moves drawing by the band's origin and clips it to the band, as the
// Windows engine does when it plays a page back band by band. A page of
// another orientation than the one before it is printed on a device context
// of its own settings, as the engine does when an application changes the
// settings between pages: DrvEnablePDEV, DrvResetPDEV from the old context,
// and a second DrvStartDoc.
#include <printhost/driver.h>
#include <printhost/printhost.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <plat/codepage.h>
#include <plat/engine.h>
#include <plat/jobs.h>
#include <printdoc/options.h>
#include <settings/devmode.h>
#include <win/winspool.h>

namespace printhost {
namespace {

// A document page of the job: which document, which of its pages, and its
// number in the job (from 1).
struct JobPage {
  size_t document = 0;
  int index = 0;
};

class EngineRun {
 public:
  EngineRun(Job* job, const Driver& driver) : job_(job), driver_(driver), h_(driver.hooks()) {}
  ~EngineRun() { Close(); }

  int Run(std::string* reason);

 private:
  std::vector<BYTE> RecordFor(int orientation) const;
  bool Enable(std::vector<BYTE> record, std::string* reason);
  bool Reset(std::vector<BYTE> record, std::string* reason);
  bool TakeDevice(std::string* reason);
  void Disable();
  bool Cancelled();
  bool Fail(const std::string& what, std::string* reason);
  bool DrawBand(const JobPage& page, POINTL origin, SIZEL size, std::string* reason);
  bool DrawBitmap(const printdoc::PageBitmap& bm, int x, int y, int w, int h, POINTL origin, CLIPOBJ* clip);
  bool DrawText(const printdoc::TextPage& text, POINTL origin, SIZEL size, CLIPOBJ* clip);
  FONTOBJ* FontFor(const printdoc::TextPage& text);
  FONTOBJ* FallbackFor(char32_t c);
  bool DrawGlyphs(const std::u32string& text, size_t from, size_t to, FONTOBJ* font, POINTL at, LONG cell,
                  CLIPOBJ* clip);
  void Close();

  Job* job_;
  const Driver& driver_;
  const DriverHooks& h_;
  HDEV hdev_ = nullptr;
  std::vector<BYTE> record_;  // the settings of the device context
  int orientation_ = 0;       // its dmOrientation
  DHPDEV pdev_ = nullptr;
  HSURF hsurf_ = nullptr;
  SURFOBJ* surface_ = nullptr;
  bool docStarted_ = false;
  bool aborted_ = false;
  GDIINFO caps_{};
  DEVINFO info_{};
  printdoc::PageGeometry geometry_;
  HPALETTE mono_ = nullptr, grey_ = nullptr, rgb_ = nullptr;
  BRUSHOBJ* black_ = nullptr;
  FONTOBJ* font_ = nullptr;
  std::string fontFace_;
  double fontPoints_ = 0;
  std::map<std::string, FONTOBJ*> fallbacks_;  // faces for characters the text face lacks, by family
  LONG ascent_ = 0, descent_ = 0;
};

bool EngineRun::Cancelled() {
  if (job_->port->failed) return true;
  auto record = plat::FindJob(job_->id);
  return !record || (record->status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0;
}

// The reason of a failed step: what the spooler job recorded (a port that
// failed, a cancel) before the step's own name.
bool EngineRun::Fail(const std::string& what, std::string* reason) {
  auto record = plat::FindJob(job_->id);
  if (record && !record->problem.empty()) {
    *reason = record->problem;
  } else if (!record || (record->status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))) {
    *reason = "the job was cancelled";
  } else {
    *reason = what;
  }
  return false;
}

FONTOBJ* EngineRun::FontFor(const printdoc::TextPage& text) {
  if (font_ && fontFace_ == text.font && fontPoints_ == text.sizePoints) return font_;
  if (font_) plat::EngDeleteFont(font_);
  font_ = nullptr;
  LOGFONTW lf{};
  lf.lfHeight = -std::max(1L, std::lround(text.sizePoints * geometry_.dpiY / 72.0));
  std::u16string face = plat::FromUtf8(text.font);
  size_t n = std::min(face.size(), std::size(lf.lfFaceName) - 1);
  std::copy_n(face.begin(), n, lf.lfFaceName);
  font_ = plat::EngCreateFont(&lf, static_cast<ULONG>(geometry_.dpiY));
  if (font_) {
    LONG ul = 0, ut = 0, st = 0;
    plat::EngFontMetrics(font_, &ascent_, &descent_, &ul, &ut, &st);
    fontFace_ = text.font;
    fontPoints_ = text.sizePoints;
  }
  return font_;
}

// The face fontconfig offers for a character the text's face lacks, at
// the text's size; null when no face has it.
FONTOBJ* EngineRun::FallbackFor(char32_t c) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
  FcCharSet* set = FcCharSetCreate();
  FcCharSetAddChar(set, c);
  FcPatternAddCharSet(pattern, FC_CHARSET, set);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string family;
  FcCharSet* has = nullptr;
  FcChar8* name = nullptr;
  if (match && FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, c) &&
      FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
    family = reinterpret_cast<const char*>(name);
  }
  if (match) FcPatternDestroy(match);
  FcCharSetDestroy(set);
  FcPatternDestroy(pattern);
  if (family.empty()) return nullptr;
  auto it = fallbacks_.find(family);
  if (it != fallbacks_.end()) return it->second;
  LOGFONTW lf{};
  lf.lfHeight = -std::max(1L, std::lround(fontPoints_ * geometry_.dpiY / 72.0));
  std::u16string face = plat::FromUtf8(family);
  std::copy_n(face.begin(), std::min(face.size(), std::size(lf.lfFaceName) - 1), lf.lfFaceName);
  FONTOBJ* font = plat::EngCreateFont(&lf, static_cast<ULONG>(geometry_.dpiY));
  fallbacks_[family] = font;
  return font;
}

// Draws characters [from, to) of a run through DrvTextOut, the first at
// at, a cell apart.
bool EngineRun::DrawGlyphs(const std::u32string& text, size_t from, size_t to, FONTOBJ* font, POINTL at, LONG cell,
                           CLIPOBJ* clip) {
  auto textOut = reinterpret_cast<BOOL (*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                                           BRUSHOBJ*, POINTL*, MIX)>(
      reinterpret_cast<void (*)()>(plat::EngSurfaceHook(surface_, INDEX_DrvTextOut)));
  std::u16string units = plat::FromUtf32(text.substr(from, to - from));
  if (!textOut || units.empty()) return textOut != nullptr;
  // One advance a character (a pair of UTF-16 units is one glyph).
  std::vector<LONG> dx(units.size(), cell);
  for (size_t i = from; i < to; ++i) dx[i - from] = printdoc::CellsOf(text[i]) * cell;
  STROBJ* str = plat::EngCreateString(font, reinterpret_cast<const WCHAR*>(units.data()),
                                      static_cast<ULONG>(units.size()), at, dx.data());
  if (!str) return false;
  POINTL brushOrg{0, 0};
  BOOL ok = textOut(surface_, str, font, clip, nullptr, nullptr, black_, nullptr, &brushOrg,
                    R2_COPYPEN | (R2_COPYPEN << 8));
  plat::EngDeleteString(str);
  return ok;
}

bool EngineRun::DrawText(const printdoc::TextPage& text, POINTL origin, SIZEL size, CLIPOBJ* clip) {
  if (text.runs.empty()) return true;
  FONTOBJ* font = FontFor(text);
  if (!font) return false;
  for (const printdoc::GlyphRun& run : text.runs) {
    // Runs wholly above or below the band draw nothing there.
    if (run.y + descent_ < origin.y || run.y - ascent_ >= origin.y + size.cy) continue;
    if (run.text.empty()) continue;
    // The face's glyph of each character (0: it has none), to hand the
    // others to a face that has them; every character keeps its cell.
    std::u16string units = plat::FromUtf32(run.text);
    STROBJ* probe = plat::EngCreateString(font, reinterpret_cast<const WCHAR*>(units.data()),
                                          static_cast<ULONG>(units.size()), {0, 0}, nullptr);
    if (!probe) return false;
    std::vector<FONTOBJ*> faces(run.text.size(), font);
    bool mixed = false;
    for (size_t i = 0; i < run.text.size() && i < probe->cGlyphs; ++i) {
      if (probe->pgp[i].hg == 0 && run.text[i] > U' ') {
        FONTOBJ* other = FallbackFor(run.text[i]);
        if (other) faces[i] = other, mixed = true;
      }
    }
    plat::EngDeleteString(probe);
    LONG x = run.x;
    for (size_t from = 0; from < run.text.size();) {
      size_t to = from + 1;
      while (to < run.text.size() && faces[to] == faces[from]) ++to;
      if (!mixed) to = run.text.size();
      if (!DrawGlyphs(run.text, from, to, faces[from], {x - origin.x, run.y - origin.y}, text.cellWidth, clip)) {
        return false;
      }
      for (size_t i = from; i < to; ++i) x += printdoc::CellsOf(run.text[i]) * text.cellWidth;
      from = to;
    }
  }
  return true;
}

// Hands a bitmap to the driver placed at (x, y) of the printable area and
// scaled to w x h: DrvCopyBits when it keeps its size, else DrvStretchBlt
// (halftoning stretch for grey and colour, dark pixels kept for 1 bit).
bool EngineRun::DrawBitmap(const printdoc::PageBitmap& bm, int x, int y, int w, int h, POINTL origin,
                           CLIPOBJ* clip) {
  if (bm.width <= 0 || bm.height <= 0 || bm.data.empty() || w <= 0 || h <= 0) return true;
  ULONG format;
  HPALETTE palette;
  switch (bm.format) {
    case printdoc::PageBitmap::kMono1: format = BMF_1BPP, palette = mono_; break;
    case printdoc::PageBitmap::kGray8: format = BMF_8BPP, palette = grey_; break;
    default: format = BMF_24BPP, palette = rgb_; break;
  }
  const std::uint8_t* bits = bm.data.data();
  std::vector<std::uint8_t> inverted;
  if (format == BMF_1BPP && w == bm.width && h == bm.height && surface_->iBitmapFormat == BMF_1BPP) {
    // In the device's own palette (0 black) the copy needs no translation
    // and the engine moves whole rows.
    inverted.resize(bm.data.size());
    std::transform(bm.data.begin(), bm.data.end(), inverted.begin(), [](std::uint8_t b) { return ~b & 0xFF; });
    bits = inverted.data();
    palette = info_.hpalDefault;
  }
  HBITMAP bitmap = EngCreateBitmap({bm.width, bm.height}, bm.stride, format, BMF_TOPDOWN,
                                   const_cast<std::uint8_t*>(bits));
  if (!bitmap) return false;
  SURFOBJ* source = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  XLATEOBJ* xlate = plat::EngCreateXlate(palette, format, info_.hpalDefault, surface_->iBitmapFormat);
  RECTL dest{x - origin.x, y - origin.y, x - origin.x + w, y - origin.y + h};
  BOOL ok = FALSE;
  if (source && xlate && w == bm.width && h == bm.height) {
    POINTL from{0, 0};
    auto copyBits = reinterpret_cast<BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*)>(
        reinterpret_cast<void (*)()>(plat::EngSurfaceHook(surface_, INDEX_DrvCopyBits)));
    ok = copyBits && copyBits(surface_, source, clip, xlate, &dest, &from);
  } else if (source && xlate) {
    RECTL from{0, 0, bm.width, bm.height};
    POINTL htOrigin{0, 0};
    auto stretchBlt = reinterpret_cast<BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                                                POINTL*, RECTL*, RECTL*, POINTL*, ULONG)>(
        reinterpret_cast<void (*)()>(plat::EngSurfaceHook(surface_, INDEX_DrvStretchBlt)));
    ULONG mode = format == BMF_1BPP ? BLACKONWHITE : HALFTONE;
    ok = stretchBlt && stretchBlt(surface_, source, nullptr, clip, xlate, nullptr, &htOrigin, &dest, &from, nullptr, mode);
  }
  if (xlate) plat::EngDeleteXlate(xlate);
  if (source) EngUnlockSurface(source);
  EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  return ok;
}

// Draws the rows [origin.y, origin.y + size.cy) of the page on the band.
bool EngineRun::DrawBand(const JobPage& page, POINTL origin, SIZEL size, std::string* reason) {
  printdoc::Document& doc = *job_->documents[page.document];
  CLIPOBJ* clip = EngCreateClip();
  RECTL band{0, 0, size.cx, size.cy};
  bool ok = clip && plat::EngSetClipRects(clip, &band, 1);
  if (!ok) {
    *reason = "the engine could not make the band's clip";
  } else if (const printdoc::TextPage* text = doc.Text(page.index, geometry_)) {
    ok = DrawText(*text, origin, size, clip);
    if (!ok) *reason = "the driver could not draw the text of page " + std::to_string(page.index + 1);
  } else {
    printdoc::PageBitmap place;
    if (const printdoc::PageBitmap* picture = doc.Picture(page.index, geometry_, &place)) {
      // A picture goes over whole (the clip keeps the band), scaled there.
      if (place.y < origin.y + size.cy && place.y + place.height > origin.y) {
        ok = DrawBitmap(*picture, place.x, place.y, place.width, place.height, origin, clip);
      }
    } else {
      printdoc::PageBitmap bm;
      std::string why;
      if (!doc.Render(page.index, geometry_, origin.y, size.cy, &bm, &why)) {
        *reason = "\"" + job_->documentNames[page.document] + "\" " + why;
        ok = false;
      } else {
        ok = DrawBitmap(bm, bm.x, bm.y, bm.width, bm.height, origin, clip);
      }
    }
    if (!ok && reason->empty()) *reason = "the driver could not draw page " + std::to_string(page.index + 1);
  }
  if (clip) EngDeleteClip(clip);
  return ok;
}

int EngineRun::Run(std::string* reason) {
  if (!h_.enablePDEV || !h_.completePDEV || !h_.disablePDEV || !h_.enableSurface || !h_.disableSurface ||
      !h_.startDoc || !h_.startPage || !h_.startBanding || !h_.nextBand || !h_.sendPage || !h_.endDoc) {
    *reason = "the driver's hook table lacks a document or page hook";
    return kRefused;
  }
  const DRVENABLEDATA& table = driver_.table();
  hdev_ = plat::EngCreateDevice(table.pdrvfn, table.c);
  if (!hdev_) {
    *reason = "the engine could not take the driver's hook table";
    return kRefused;
  }
  job_->port->engine = hdev_;
  const ULONG monoColors[2] = {0xFFFFFF, 0x000000};  // PBM: 1 is black
  ULONG greys[256];
  for (ULONG i = 0; i < 256; ++i) greys[i] = i | i << 8 | i << 16;
  mono_ = EngCreatePalette(PAL_INDEXED, 2, monoColors, 0, 0, 0);
  grey_ = EngCreatePalette(PAL_INDEXED, 256, greys, 0, 0, 0);
  rgb_ = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  if (!mono_ || !grey_ || !rgb_) {
    *reason = "the engine could not make its palettes";
    return kRefused;
  }
  if (!Enable(job_->record, reason)) return kRefused;

  std::vector<JobPage> pages;
  for (size_t d = 0; d < job_->documents.size(); ++d) {
    int count = job_->documents[d]->PageCount(geometry_);
    for (int i = 0; i < count; ++i) {
      if (PageSelected(i + 1, job_->ranges, job_->host.pageSet)) pages.push_back({d, i});
    }
  }
  plat::SetJobPages(job_->id, static_cast<DWORD>(pages.size()));
  // Each page in its own orientation, or the job's; the first one's is
  // the document's from its start.
  auto orientationOf = [&](const JobPage& p) {
    int own = job_->host.orientation ? 0 : job_->documents[p.document]->Orientation(p.index);
    return own ? own : reinterpret_cast<const DriverDevmode*>(job_->record.data())->dm.dmOrientation;
  };
  if (!pages.empty() && orientationOf(pages[0]) != orientation_) {
    Disable();
    if (!Enable(RecordFor(orientationOf(pages[0])), reason)) return kRefused;
  }

  std::u16string docName = plat::FromUtf8(job_->name);
  docStarted_ = true;
  SetLastError(ERROR_SUCCESS);
  if (!h_.startDoc(surface_, reinterpret_cast<LPWSTR>(docName.data()), job_->id)) {
    Fail(GetLastError() == ERROR_NOT_SUPPORTED
             ? "the driver does not print this kind of job yet (fax and pay-print jobs are not part of this build)"
             : "the driver could not start the document",
         reason);
    return kRefused;
  }
  for (size_t n = 0; n < pages.size(); ++n) {
    const std::string where = " (page " + std::to_string(n + 1) + " of " + std::to_string(pages.size()) + ")";
    if (Cancelled()) {
      Fail("", reason);
      return kRefused;
    }
    if (int orientation = orientationOf(pages[n]); orientation != orientation_) {
      if (!Reset(RecordFor(orientation), reason)) {
        Fail(*reason + where, reason);
        return kRefused;
      }
    }
    // The surface of this page's device context: a driver that never ends
    // a page is stopped after more bands than the page has lines.
    const bool banding = plat::EngIsBandingSurface(hsurf_);
    const long maxBands = static_cast<long>(caps_.ulVertRes) + 2;
    if (!h_.startPage(surface_)) {
      Fail("the driver could not start a page" + where, reason);
      return kRefused;
    }
    if (!banding) {
      if (!DrawBand(pages[n], {0, 0}, surface_->sizlBitmap, reason)) return kRefused;
      if (!h_.sendPage(surface_)) {
        Fail("the driver could not send a page" + where, reason);
        return kRefused;
      }
    } else {
      POINTL origin{0, 0};
      if (!h_.startBanding(surface_, &origin)) {
        Fail("the driver could not start banding" + where, reason);
        return kRefused;
      }
      long bands = 0;
      while (origin.x != -1 || origin.y != -1) {
        if (++bands > maxBands) {
          *reason = "the driver did not end the page" + where;
          return kRefused;
        }
        SIZEL size = surface_->sizlBitmap;
        PERBANDINFO band{};
        if (h_.queryPerBandInfo && h_.queryPerBandInfo(surface_, &band) && band.szlBand.cx > 0 &&
            band.szlBand.cy >= 0) {
          size = {std::min(band.szlBand.cx, surface_->sizlBitmap.cx),
                  std::min(band.szlBand.cy, surface_->sizlBitmap.cy)};
        }
        if (size.cy > 0 && !DrawBand(pages[n], origin, size, reason)) return kRefused;
        if (Cancelled()) {
          Fail("", reason);
          return kRefused;
        }
        if (!h_.nextBand(surface_, &origin)) {
          Fail("the driver could not finish a band" + where, reason);
          return kRefused;
        }
      }
    }
    if (job_->progress) {
      job_->progress(static_cast<int>(n + 1), static_cast<int>(pages.size()), plat::JobBytesWritten(job_->id));
    }
  }
  docStarted_ = false;
  if (!h_.endDoc(surface_, 0)) {
    Fail("the driver could not end the document", reason);
    return kRefused;
  }
  auto record = plat::FindJob(job_->id);
  if (!record || (record->status & (JOB_STATUS_ERROR | JOB_STATUS_DELETING | JOB_STATUS_DELETED)) ||
      !record->problem.empty()) {
    Fail("the job's data did not reach the printer", reason);
    return kRefused;
  }
  if (job_->progress) {
    job_->progress(static_cast<int>(pages.size()), static_cast<int>(pages.size()), plat::JobBytesWritten(job_->id));
  }
  return kOk;
}

// The job's settings for a page of the orientation, the two-sided mode
// following it.
std::vector<BYTE> EngineRun::RecordFor(int orientation) const {
  std::vector<BYTE> record = job_->record;
  std::string value = std::to_string(orientation);
  char why[256];
  DM_SetField(record.data(), record.size(), "dmOrientation", value.c_str(), why, sizeof why);
  DM_SetField(record.data(), record.size(), "Orientation", value.c_str(), why, sizeof why);
  printdoc::ResolveBinding(job_->host, record.data(), record.size());
  return record;
}

// A device context for the settings, with its surface, on the job's
// printer handle.
bool EngineRun::Enable(std::vector<BYTE> record, std::string* reason) {
  record_ = std::move(record);
  std::u16string printer = plat::FromUtf8(job_->printer);
  pdev_ = h_.enablePDEV(reinterpret_cast<DEVMODEW*>(record_.data()), nullptr, 0, nullptr, sizeof caps_,
                        reinterpret_cast<ULONG*>(&caps_), sizeof info_, &info_, hdev_,
                        reinterpret_cast<LPWSTR>(printer.data()), job_->handle);
  if (!pdev_) {
    *reason = "the driver refused the job's settings";
    return false;
  }
  if (!plat::EngSetDeviceInfo(hdev_, pdev_, &caps_, &info_)) {
    *reason = "the engine could not take the driver's device information";
    return false;
  }
  h_.completePDEV(pdev_, hdev_);
  hsurf_ = h_.enableSurface(pdev_);
  surface_ = hsurf_ ? EngLockSurface(hsurf_) : nullptr;
  if (!surface_) {
    *reason = "the driver could not make its drawing surface";
    return false;
  }
  return TakeDevice(reason);
}

// The engine's reset between pages: the new context takes over the running
// job from the old one, which is then disabled, and the document starts
// again on the new surface.
bool EngineRun::Reset(std::vector<BYTE> record, std::string* reason) {
  if (!h_.resetPDEV) {
    *reason = "the driver cannot change the settings between pages";
    return false;
  }
  std::u16string printer = plat::FromUtf8(job_->printer);
  GDIINFO caps{};
  DEVINFO info{};
  DHPDEV next = h_.enablePDEV(reinterpret_cast<DEVMODEW*>(record.data()), nullptr, 0, nullptr, sizeof caps,
                              reinterpret_cast<ULONG*>(&caps), sizeof info, &info, hdev_,
                              reinterpret_cast<LPWSTR>(printer.data()), job_->handle);
  if (!next) {
    *reason = "the driver refused the settings of a page";
    return false;
  }
  if (!h_.resetPDEV(pdev_, next)) {
    h_.disablePDEV(next);
    *reason = "the driver could not carry the job to a page's settings";
    return false;
  }
  // The old context goes once the new one has its surface.
  DHPDEV old = pdev_;
  auto retire = [&] {
    if (surface_) EngUnlockSurface(surface_);
    surface_ = nullptr;
    if (hsurf_) h_.disableSurface(old);
    hsurf_ = nullptr;
    h_.disablePDEV(old);
  };
  pdev_ = next;
  caps_ = caps;
  info_ = info;
  record_ = std::move(record);
  if (!plat::EngSetDeviceInfo(hdev_, pdev_, &caps_, &info_)) {
    retire();
    *reason = "the engine could not take the driver's device information";
    return false;
  }
  h_.completePDEV(pdev_, hdev_);
  HSURF hsurf = h_.enableSurface(pdev_);
  retire();
  hsurf_ = hsurf;
  surface_ = hsurf_ ? EngLockSurface(hsurf_) : nullptr;
  if (!surface_) {
    *reason = "the driver could not make its drawing surface";
    return false;
  }
  if (!TakeDevice(reason)) return false;
  std::u16string docName = plat::FromUtf8(job_->name);
  if (!h_.startDoc(surface_, reinterpret_cast<LPWSTR>(docName.data()), job_->id)) {
    *reason = "the driver could not go on with the document after a change of settings";
    return false;
  }
  return true;
}

// The page as the driver answered it: the printable area at the device's
// resolution, its corner the paper's plus the printing offsets; and the
// brush of text on this device.
bool EngineRun::TakeDevice(std::string* reason) {
  orientation_ = reinterpret_cast<const DriverDevmode*>(record_.data())->dm.dmOrientation;
  geometry_.dpiX = static_cast<int>(caps_.ulLogPixelsX);
  geometry_.dpiY = static_cast<int>(caps_.ulLogPixelsY);
  geometry_.originX = caps_.ptlPhysOffset.x;
  geometry_.originY = caps_.ptlPhysOffset.y;
  geometry_.width = static_cast<int>(caps_.ulHorzRes);
  geometry_.height = static_cast<int>(caps_.ulVertRes);
  geometry_.paperWidth = static_cast<int>(caps_.szlPhysSize.cx);
  geometry_.paperHeight = static_cast<int>(caps_.szlPhysSize.cy);
  geometry_.scaling = job_->host.scaling;
  if (geometry_.dpiX <= 0 || geometry_.dpiY <= 0 || geometry_.width <= 0 || geometry_.height <= 0) {
    *reason = "the driver answered no printable area";
    return false;
  }
  if (black_) plat::EngDeleteBrush(black_);
  black_ = plat::EngCreateSolidBrush(0x000000, surface_, info_.hpalDefault);
  if (!black_) {
    *reason = "the engine could not make its brush";
    return false;
  }
  return true;
}

// The device context and its surface go (the engine device stays).
void EngineRun::Disable() {
  if (black_) plat::EngDeleteBrush(black_);
  black_ = nullptr;
  if (surface_) EngUnlockSurface(surface_);
  surface_ = nullptr;
  if (hsurf_) h_.disableSurface(pdev_);
  hsurf_ = nullptr;
  if (pdev_) h_.disablePDEV(pdev_);
  pdev_ = nullptr;
}

void EngineRun::Close() {
  if (docStarted_ && surface_) {
    // The document did not complete: the driver ends it as aborted, which
    // also removes its spool folder.
    plat::EngSetAbort(hdev_, true);
    h_.endDoc(surface_, ED_ABORTDOC);
    docStarted_ = false;
  }
  if (font_) plat::EngDeleteFont(font_);
  font_ = nullptr;
  for (auto& [family, font] : fallbacks_) {
    if (font) plat::EngDeleteFont(font);
  }
  fallbacks_.clear();
  Disable();
  for (HPALETTE* p : {&mono_, &grey_, &rgb_}) {
    if (*p) EngDeletePalette(*p);
    *p = nullptr;
  }
  job_->port->engine = nullptr;
  if (hdev_) plat::EngDeleteDevice(hdev_);
  hdev_ = nullptr;
}

}  // namespace

int RunJob(Job* job, std::string* reason) {
  if (!job->handle || !job->id) {
    *reason = "the job was not started";
    return kRefused;
  }
  auto driver = Driver::Load(DriverPath(), reason);
  if (!driver) return kRefused;
  int rc;
  {
    EngineRun run(job, *driver);
    rc = run.Run(reason);
  }
  // The job's record says why it failed (a port's reason is there already).
  if (rc != kOk) plat::SetJobProblem(job->id, *reason);
  return rc;
}

}  // namespace printhost
