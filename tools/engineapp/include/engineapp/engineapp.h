// The application side of the graphics engine, shared by every front end
// that prints documents (the quorlen command, a print server, tests): a
// driver's device context on a printer handle, and document pages played
// into it as the Windows engine plays a page metafile. Each page is drawn
// band by band when the driver bands (moved by the band's origin, clipped
// to the band), else once; bitmaps go through DrvCopyBits or DrvStretchBlt
// in the engine's palettes, text through DrvTextOut, a character the text's
// face lacks in a face that has it (plat/fonts.h finds it).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <printdoc/document.h>
#include <win/windef.h>
#include <win/wingdi_dc.h>
#include <win/winddi.h>

namespace engineapp {

// The printer and job a device context draws for.
struct Target {
  std::string printer;         // the printer's name, as DrvEnablePDEV takes it
  HANDLE handle = nullptr;     // the printer handle the job runs on
  DWORD job = 0;               // the spooler job, as DrvStartDoc takes it
  std::string document;        // the document's name, as DrvStartDoc takes it
  printdoc::Scaling scaling = printdoc::Scaling::kAuto;  // print-scaling, for the page geometry
  std::function<bool()> cancelled;  // asked after each band; true ends the page there
  // The printer interface library's document events (DOCUMENTEVENT_STARTDOC
  // before the driver's DrvStartDoc, DOCUMENTEVENT_STARTPAGE before each
  // DrvStartPage) with the application's device context, whose escapes
  // (ExtEscape) reach the driver's DrvEscape.
  std::function<void(int event, HDC dc)> documentEvent;
};

class DeviceContext {
 public:
  // An engine device for the driver's hook table (kept by the caller while
  // the context lives), the driver's device context for the settings
  // record on the target and its surface. Null with the reason when the
  // table lacks a document or page hook or the driver refuses.
  static std::unique_ptr<DeviceContext> Open(const DRVENABLEDATA& driver, Target target, std::vector<BYTE> record,
                                             std::string* reason);
  // A document started and not ended is ended as aborted (the engine's
  // abort set, DrvEndDoc with ED_ABORTDOC).
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  // DrvStartDoc. The reason tells a kind of job the driver does not print.
  bool StartDoc(std::string* reason);
  // Page `index` of the document, DrvStartPage to DrvSendPage or the last
  // DrvNextBand. False with the reason (name: the document's, for its
  // reader's errors) when a step fails, the target's job is cancelled, or
  // the driver bands on past the page.
  bool PlayPage(printdoc::Document& document, int index, const std::string& name, std::string* reason);
  // New settings for the pages after this: before StartDoc a context of
  // its own; after it, as the engine does when an application changes the
  // settings between pages, DrvEnablePDEV, DrvResetPDEV from the old
  // context and DrvStartDoc again.
  bool ChangeSettings(std::vector<BYTE> record, std::string* reason);
  // DrvEndDoc of a completed document.
  bool EndDoc(std::string* reason);

  // The printable area as the driver answered it for the current settings.
  const printdoc::PageGeometry& geometry() const;
  // dmOrientation of the current settings.
  int orientation() const;
  // The engine device (for EngSetAbort from another thread).
  HDEV device() const;

 private:
  class Impl;
  explicit DeviceContext(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engineapp
