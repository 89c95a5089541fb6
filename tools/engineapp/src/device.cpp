// The driver's device context played as the graphics engine plays it: one
// engine device for the driver's hook table, the engine's palettes for the
// bitmaps a document hands over, and each page drawn through the hooks,
// band by band when the driver marked its surface so.
#include <engineapp/driver.h>
#include <engineapp/engineapp.h>

#include <algorithm>

#include <plat/codepage.h>
#include <plat/engine.h>
#include <plat/escape.h>
#include <settings/devmode.h>
#include <win/winddiui.h>

#include "internal.h"

namespace engineapp {
namespace {

// A band of a rendered document is drawn in slabs of at most this many
// bytes of the renderer's 32-bit pixels.
constexpr size_t kSlabBytes = 8u << 20;

}  // namespace

class DeviceContext::Impl {
 public:
  Impl(const DRVENABLEDATA& table, Target target) : h_(HooksOf(table)), table_(table), target_(std::move(target)) {}
  ~Impl();

  bool Open(std::vector<BYTE> record, std::string* reason);
  bool StartDoc(std::string* reason);
  bool PlayPage(printdoc::Document& doc, int index, const std::string& name, std::string* reason);
  bool ChangeSettings(std::vector<BYTE> record, std::string* reason);
  bool EndDoc(std::string* reason);

  printdoc::PageGeometry geometry_;
  int orientation_ = 0;  // dmOrientation of record_
  HDEV hdev_ = nullptr;

 private:
  void DocumentEvent(int event);
  bool Enable(std::vector<BYTE> record, std::string* reason);
  bool Reset(std::vector<BYTE> record, std::string* reason);
  bool TakeDevice(std::string* reason);
  void Disable();
  bool DrawBand(printdoc::Document& doc, int index, const std::string& name, POINTL origin, SIZEL size,
                std::string* reason);
  bool DrawBitmap(const printdoc::PageBitmap& bm, int x, int y, int w, int h, POINTL origin, CLIPOBJ* clip);

  const DriverHooks h_;
  const DRVENABLEDATA& table_;
  const Target target_;
  std::vector<BYTE> record_;  // the settings of the device context
  DHPDEV pdev_ = nullptr;
  HSURF hsurf_ = nullptr;
  SURFOBJ* surface_ = nullptr;
  bool docStarted_ = false;
  GDIINFO caps_{};
  DEVINFO info_{};
  HPALETTE mono_ = nullptr, grey_ = nullptr, rgb_ = nullptr;
  BRUSHOBJ* black_ = nullptr;
  TextPainter text_;
  printdoc::PageBitmap slab_;            // the rendered rows of a band, reused
  std::vector<std::uint8_t> inverted_;   // a 1-bit slab in the device's palette
  HDC appDc_ = nullptr;  // the application's device context
};

bool DeviceContext::Impl::Open(std::vector<BYTE> record, std::string* reason) {
  if (!h_.enablePDEV || !h_.completePDEV || !h_.disablePDEV || !h_.enableSurface || !h_.disableSurface ||
      !h_.startDoc || !h_.startPage || !h_.startBanding || !h_.nextBand || !h_.sendPage || !h_.endDoc) {
    *reason = "the driver's hook table lacks a document or page hook";
    return false;
  }
  hdev_ = plat::EngCreateDevice(table_.pdrvfn, table_.c);
  if (!hdev_) {
    *reason = "the engine could not take the driver's hook table";
    return false;
  }
  // The driver's abort checks see the job's port fail.
  if (target_.handle) plat::EngSetDevicePrinter(hdev_, target_.handle);
  const ULONG monoColors[2] = {0xFFFFFF, 0x000000};  // PBM: 1 is black
  ULONG greys[256];
  for (ULONG i = 0; i < 256; ++i) greys[i] = i | i << 8 | i << 16;
  mono_ = EngCreatePalette(PAL_INDEXED, 2, monoColors, 0, 0, 0);
  grey_ = EngCreatePalette(PAL_INDEXED, 256, greys, 0, 0, 0);
  rgb_ = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  if (!mono_ || !grey_ || !rgb_) {
    *reason = "the engine could not make its palettes";
    return false;
  }
  if (target_.documentEvent) {
    appDc_ = CreateCompatibleDC(nullptr);
    plat::SetEscapeRoute(appDc_, [this](int escape, int cbIn, const void* in, int cbOut, void* out) {
      if (!h_.escape || !surface_) return 0;
      return static_cast<int>(h_.escape(surface_, static_cast<ULONG>(escape), static_cast<ULONG>(cbIn),
                                        const_cast<void*>(in), static_cast<ULONG>(cbOut), out));
    });
  }
  return Enable(std::move(record), reason);
}

void DeviceContext::Impl::DocumentEvent(int event) {
  if (target_.documentEvent && appDc_) target_.documentEvent(event, appDc_);
}

bool DeviceContext::Impl::StartDoc(std::string* reason) {
  std::u16string name = plat::FromUtf8(target_.document);
  DocumentEvent(DOCUMENTEVENT_STARTDOC);
  docStarted_ = true;
  SetLastError(ERROR_SUCCESS);
  if (!h_.startDoc(surface_, reinterpret_cast<LPWSTR>(name.data()), target_.job)) {
    *reason = "the driver could not start the document";
    return false;
  }
  return true;
}

bool DeviceContext::Impl::EndDoc(std::string* reason) {
  docStarted_ = false;
  if (!h_.endDoc(surface_, 0)) {
    *reason = "the driver could not end the document";
    return false;
  }
  return true;
}

bool DeviceContext::Impl::ChangeSettings(std::vector<BYTE> record, std::string* reason) {
  if (docStarted_) return Reset(std::move(record), reason);
  Disable();
  return Enable(std::move(record), reason);
}

bool DeviceContext::Impl::PlayPage(printdoc::Document& doc, int index, const std::string& name,
                                   std::string* reason) {
  // A driver that never ends a page is stopped after more bands than the
  // page has lines.
  const bool banding = plat::EngIsBandingSurface(hsurf_);
  const long maxBands = static_cast<long>(caps_.ulVertRes) + 2;
  DocumentEvent(DOCUMENTEVENT_STARTPAGE);
  if (!h_.startPage(surface_)) {
    *reason = "the driver could not start a page";
    return false;
  }
  if (!banding) {
    if (!DrawBand(doc, index, name, {0, 0}, surface_->sizlBitmap, reason)) return false;
    if (!h_.sendPage(surface_)) {
      *reason = "the driver could not send a page";
      return false;
    }
    return true;
  }
  POINTL origin{0, 0};
  if (!h_.startBanding(surface_, &origin)) {
    *reason = "the driver could not start banding";
    return false;
  }
  long bands = 0;
  while (origin.x != -1 || origin.y != -1) {
    if (++bands > maxBands) {
      *reason = "the driver did not end the page";
      return false;
    }
    SIZEL size = surface_->sizlBitmap;
    PERBANDINFO band{};
    if (h_.queryPerBandInfo && h_.queryPerBandInfo(surface_, &band) && band.szlBand.cx > 0 && band.szlBand.cy >= 0) {
      size = {std::min(band.szlBand.cx, surface_->sizlBitmap.cx), std::min(band.szlBand.cy, surface_->sizlBitmap.cy)};
    }
    if (size.cy > 0 && !DrawBand(doc, index, name, origin, size, reason)) return false;
    if (target_.cancelled && target_.cancelled()) {
      *reason = "the job was cancelled";
      return false;
    }
    if (!h_.nextBand(surface_, &origin)) {
      *reason = "the driver could not finish a band";
      return false;
    }
  }
  return true;
}

// Hands a bitmap to the driver placed at (x, y) of the printable area and
// scaled to w x h: DrvCopyBits when it keeps its size, else DrvStretchBlt
// (halftoning stretch for grey and colour, dark pixels kept for 1 bit).
bool DeviceContext::Impl::DrawBitmap(const printdoc::PageBitmap& bm, int x, int y, int w, int h, POINTL origin,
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
  if (format == BMF_1BPP && w == bm.width && h == bm.height && surface_->iBitmapFormat == BMF_1BPP) {
    // In the device's own palette (0 black) the copy needs no translation
    // and the engine moves whole rows.
    inverted_.resize(bm.data.size());
    std::transform(bm.data.begin(), bm.data.end(), inverted_.begin(), [](std::uint8_t b) { return ~b & 0xFF; });
    bits = inverted_.data();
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
bool DeviceContext::Impl::DrawBand(printdoc::Document& doc, int index, const std::string& name, POINTL origin,
                                   SIZEL size, std::string* reason) {
  CLIPOBJ* clip = EngCreateClip();
  RECTL band{0, 0, size.cx, size.cy};
  bool ok = clip && plat::EngSetClipRects(clip, &band, 1);
  if (!ok) {
    *reason = "the engine could not make the band's clip";
  } else if (const printdoc::TextPage* text = doc.Text(index, geometry_)) {
    ok = text_.Draw(*text, surface_, black_, geometry_.dpiY, origin, size, clip);
    if (!ok) *reason = "the driver could not draw the text of page " + std::to_string(index + 1);
  } else {
    printdoc::PageBitmap place;
    if (const printdoc::PageBitmap* picture = doc.Picture(index, geometry_, &place)) {
      // A picture goes over whole (the clip keeps the band), scaled there.
      if (place.y < origin.y + size.cy && place.y + place.height > origin.y) {
        ok = DrawBitmap(*picture, place.x, place.y, place.width, place.height, origin, clip);
      }
    } else {
      // The band goes over in slabs, each drawn as soon as it is rendered:
      // a band of colour never needs a bitmap of its own size, and the
      // slab's bytes serve the next one.
      const int slab = std::max(1, static_cast<int>(kSlabBytes / (4 * static_cast<size_t>(std::max(1, geometry_.width)))));
      for (LONG top = origin.y; ok && top < origin.y + size.cy; top += slab) {
        std::string why;
        const int rows = static_cast<int>(std::min<LONG>(slab, origin.y + size.cy - top));
        if (!doc.Render(index, geometry_, top, rows, &slab_, &why)) {
          *reason = "\"" + name + "\" " + why;
          ok = false;
        } else {
          ok = DrawBitmap(slab_, slab_.x, slab_.y, slab_.width, slab_.height, origin, clip);
        }
      }
    }
    if (!ok && reason->empty()) *reason = "the driver could not draw page " + std::to_string(index + 1);
  }
  if (clip) EngDeleteClip(clip);
  return ok;
}

// A device context for the settings, with its surface, on the target's
// printer handle.
bool DeviceContext::Impl::Enable(std::vector<BYTE> record, std::string* reason) {
  record_ = std::move(record);
  std::u16string printer = plat::FromUtf8(target_.printer);
  pdev_ = h_.enablePDEV(reinterpret_cast<DEVMODEW*>(record_.data()), nullptr, 0, nullptr, sizeof caps_,
                        reinterpret_cast<ULONG*>(&caps_), sizeof info_, &info_, hdev_,
                        reinterpret_cast<LPWSTR>(printer.data()), target_.handle);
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
bool DeviceContext::Impl::Reset(std::vector<BYTE> record, std::string* reason) {
  if (!h_.resetPDEV) {
    *reason = "the driver cannot change the settings between pages";
    return false;
  }
  std::u16string printer = plat::FromUtf8(target_.printer);
  GDIINFO caps{};
  DEVINFO info{};
  DHPDEV next = h_.enablePDEV(reinterpret_cast<DEVMODEW*>(record.data()), nullptr, 0, nullptr, sizeof caps,
                              reinterpret_cast<ULONG*>(&caps), sizeof info, &info, hdev_,
                              reinterpret_cast<LPWSTR>(printer.data()), target_.handle);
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
  std::u16string name = plat::FromUtf8(target_.document);
  if (!h_.startDoc(surface_, reinterpret_cast<LPWSTR>(name.data()), target_.job)) {
    *reason = "the driver could not go on with the document after a change of settings";
    return false;
  }
  return true;
}

// The page as the driver answered it: the printable area at the device's
// resolution, its corner the paper's plus the printing offsets; and the
// brush of text on this device.
bool DeviceContext::Impl::TakeDevice(std::string* reason) {
  orientation_ = reinterpret_cast<const DriverDevmode*>(record_.data())->dm.dmOrientation;
  geometry_.dpiX = static_cast<int>(caps_.ulLogPixelsX);
  geometry_.dpiY = static_cast<int>(caps_.ulLogPixelsY);
  geometry_.originX = caps_.ptlPhysOffset.x;
  geometry_.originY = caps_.ptlPhysOffset.y;
  geometry_.width = static_cast<int>(caps_.ulHorzRes);
  geometry_.height = static_cast<int>(caps_.ulVertRes);
  geometry_.paperWidth = static_cast<int>(caps_.szlPhysSize.cx);
  geometry_.paperHeight = static_cast<int>(caps_.szlPhysSize.cy);
  geometry_.scaling = target_.scaling;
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
void DeviceContext::Impl::Disable() {
  if (black_) plat::EngDeleteBrush(black_);
  black_ = nullptr;
  if (surface_) EngUnlockSurface(surface_);
  surface_ = nullptr;
  if (hsurf_) h_.disableSurface(pdev_);
  hsurf_ = nullptr;
  if (pdev_) h_.disablePDEV(pdev_);
  pdev_ = nullptr;
}

DeviceContext::Impl::~Impl() {
  if (docStarted_ && surface_) {
    // The document did not complete: the driver ends it as aborted, which
    // also removes its spool folder.
    plat::EngSetAbort(hdev_, true);
    h_.endDoc(surface_, ED_ABORTDOC);
  }
  Disable();
  for (HPALETTE* p : {&mono_, &grey_, &rgb_}) {
    if (*p) EngDeletePalette(*p);
  }
  if (hdev_) plat::EngDeleteDevice(hdev_);
  if (appDc_) {
    plat::SetEscapeRoute(appDc_, nullptr);
    DeleteDC(appDc_);
  }
}

DeviceContext::DeviceContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DeviceContext::~DeviceContext() = default;

std::unique_ptr<DeviceContext> DeviceContext::Open(const DRVENABLEDATA& driver, Target target,
                                                   std::vector<BYTE> record, std::string* reason) {
  auto impl = std::make_unique<Impl>(driver, std::move(target));
  if (!impl->Open(std::move(record), reason)) return nullptr;
  return std::unique_ptr<DeviceContext>(new DeviceContext(std::move(impl)));
}

bool DeviceContext::StartDoc(std::string* reason) { return impl_->StartDoc(reason); }
bool DeviceContext::PlayPage(printdoc::Document& document, int index, const std::string& name, std::string* reason) {
  return impl_->PlayPage(document, index, name, reason);
}
bool DeviceContext::ChangeSettings(std::vector<BYTE> record, std::string* reason) {
  return impl_->ChangeSettings(std::move(record), reason);
}
bool DeviceContext::EndDoc(std::string* reason) { return impl_->EndDoc(reason); }
const printdoc::PageGeometry& DeviceContext::geometry() const { return impl_->geometry_; }
int DeviceContext::orientation() const { return impl_->orientation_; }
HDEV DeviceContext::device() const { return impl_->hdev_; }

}  // namespace engineapp
