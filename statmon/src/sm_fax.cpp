// Fax cover pages and sender header lines for the fax driver: the fax
// string file and the cover message file read, the cover template of the
// paper drawn (labels, sender values, rules, the message) or the one-line
// header, with the system's fonts. Positions are those of a 204 x 196 dpi
// fax page, mapped onto the 600 dpi bitmap so that the page is covered as
// the fax engine will send it. One picture per program run.
#include <statmon/sm_fax.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <support/misc.h>
#include <support/trace.h>
#include <support/watermark.h>
#include <win/strsafe.h>
#include <win/wingdi_draw.h>

namespace {

constexpr LPCWSTR kWmForFax = u"WmForFax";
constexpr LPCWSTR kCover = u"MakeCoverPageTemp";
// A fax pixel is wider than a bitmap pixel by 600/204 and higher by 600/196, so x and y need
// separate conversions; swapping them distorts the picture.
constexpr LONG kFaxDpiX = 204;
constexpr LONG kFaxDpiY = 196;
constexpr LONG kBitmapDpi = 600;  // every bitmap the status monitor writes
constexpr LPCWSTR kFace = u"Arial";

// Where an item's text comes from: a label of "SMTextOut" or a sender value
// of "SenderInformation".
struct TextSource {
  // True takes the text from FAX_STRINGS::Label, false from FAX_STRINGS::Sender.
  bool label;
  // Position in that array: 0 to 5 for a label, 0 to 4 for a sender value.
  int index;
};

// The order fixes the indexes of FAX_STRINGS::Label that kTextSources refers to. The key doubles
// as the fallback text, so renaming one also changes what is drawn when the key is missing.
constexpr LPCWSTR kLabelKeys[6] = {u"FAX", u"FROM", u"COM", u"DEP", u"TEL", u"MESG"};
// Same order as FAX_STRINGS::Sender; Name has to stay first because the header line takes
// Sender[0].
constexpr LPCWSTR kSenderKeys[5] = {u"Name", u"Com", u"Dep", u"Tel", u"FaxNum"};

// Items 0 to 11, the same in every template.
constexpr TextSource kTextSources[12] = {
    {true, 0}, {true, 1}, {false, 0}, {true, 2}, {false, 1}, {true, 3},
    {false, 2}, {true, 4}, {false, 3}, {true, 0}, {false, 4}, {true, 5},
};

constexpr BYTE kText = 1;
constexpr BYTE kLine = 2;

struct CoverItem {
  BYTE kind;
  LONG size;  // font size of a text, pen width of a line
  LONG x, y;
  // End point of a line; texts leave both at 0.
  LONG x2, y2;
  LONG style;
};

struct CoverTemplate {
  // Items 0 to 11 are texts and 12 to 18 lines. A text's position in the array selects its wording
  // through kTextSources, which has 12 entries, so reordering texts changes what is printed where,
  // and a text at index 12 or above would read past that table.
  CoverItem items[19];
  // The message block, in 1/600 inch like the other texts, with the font size in points: a step of
  // 200 sets the lines a third of an inch apart.
  LONG messageX, messageFirstY, messageStep, messageFontSize;
};

// Texts in 1/600 inch; lines in fax page pixels, y in half-pixels.
constexpr CoverTemplate kA4 = {
    {{kText, 120, 200, 200, 0, 0, 1},      {kText, 55, 230, 785, 0, 0, 1},
     {kText, 50, 1000, 805, 0, 0, 1},      {kText, 55, 230, 1040, 0, 0, 1},
     {kText, 50, 1000, 1060, 0, 0, 1},     {kText, 55, 230, 1290, 0, 0, 1},
     {kText, 50, 1000, 1310, 0, 0, 1},     {kText, 55, 230, 1540, 0, 0, 1},
     {kText, 50, 1000, 1560, 0, 0, 1},     {kText, 55, 230, 1790, 0, 0, 1},
     {kText, 50, 1000, 1810, 0, 0, 1},     {kText, 60, 300, 2160, 0, 0, 1},
     {kLine, 5, 50, 120, 1650, 120, 1},    {kLine, 3, 310, 163, 1600, 163, 1},
     {kLine, 3, 310, 204, 1600, 204, 1},   {kLine, 3, 310, 245, 1600, 245, 1},
     {kLine, 3, 310, 286, 1600, 286, 1},   {kLine, 3, 310, 327, 1600, 327, 1},
     {kLine, 5, 50, 405, 1650, 405, 1}},
    350, 2560, 200, 40};

constexpr CoverTemplate kA3 = {
    {{kText, 120, 200, 205, 0, 0, 1},      {kText, 55, 230, 800, 0, 0, 1},
     {kText, 55, 1200, 800, 0, 0, 1},      {kText, 55, 230, 1055, 0, 0, 1},
     {kText, 55, 1200, 1055, 0, 0, 1},     {kText, 55, 230, 1305, 0, 0, 1},
     {kText, 55, 1200, 1305, 0, 0, 1},     {kText, 55, 230, 1555, 0, 0, 1},
     {kText, 55, 1200, 1555, 0, 0, 1},     {kText, 55, 230, 1805, 0, 0, 1},
     {kText, 55, 1200, 1805, 0, 0, 1},     {kText, 60, 400, 2200, 0, 0, 1},
     {kLine, 5, 60, 115, 2370, 115, 1},    {kLine, 3, 400, 164, 2340, 164, 1},
     {kLine, 3, 400, 205, 2340, 205, 1},   {kLine, 3, 400, 246, 2340, 246, 1},
     {kLine, 3, 400, 287, 2340, 287, 1},   {kLine, 3, 400, 328, 2340, 328, 1},
     {kLine, 5, 60, 403, 2370, 403, 1}},
    350, 2560, 275, 55};

constexpr CoverTemplate kB4 = {
    {{kText, 113, 200, 190, 0, 0, 1},      {kText, 55, 230, 800, 0, 0, 1},
     {kText, 55, 1100, 800, 0, 0, 1},      {kText, 55, 230, 1050, 0, 0, 1},
     {kText, 55, 1100, 1050, 0, 0, 1},     {kText, 55, 230, 1300, 0, 0, 1},
     {kText, 55, 1100, 1300, 0, 0, 1},     {kText, 55, 230, 1550, 0, 0, 1},
     {kText, 55, 1100, 1550, 0, 0, 1},     {kText, 55, 230, 1800, 0, 0, 1},
     {kText, 55, 1100, 1800, 0, 0, 1},     {kText, 60, 400, 2200, 0, 0, 1},
     {kLine, 5, 50, 110, 1950, 110, 1},    {kLine, 3, 340, 163, 1900, 163, 1},
     {kLine, 3, 340, 204, 1900, 204, 1},   {kLine, 3, 340, 245, 1900, 245, 1},
     {kLine, 3, 340, 286, 1900, 286, 1},   {kLine, 3, 340, 327, 1900, 327, 1},
     {kLine, 5, 50, 403, 1950, 403, 1}},
    350, 2630, 275, 55};

// The fax page's pixel of a position in 1/600 inch.
LONG FaxPixelX(LONG x) { return static_cast<LONG>(static_cast<long long>(x) * kFaxDpiX / 600); }
// The product is formed in 64 bits and the quotient truncated, which snaps a position to a whole
// fax row: 785 gives 785 * 196 / 600 = 256, and FAX_BitmapY turns that into 783, not back into
// 785.
LONG FaxPixelY(LONG y) { return static_cast<LONG>(static_cast<long long>(y) * kFaxDpiY / 600); }

// The paths of the two files; a folder that cannot be read leaves them empty.
void FaxPaths(LPWSTR strings, LPWSTR message) {
  FAX_GetPathName(strings, FAX_STRING_FILE);
  FAX_GetPathName(message, FAX_COVER_FILE);
}

// Travels through FAX_ReadMessage as its untyped context. It points at data of DrawCover's caller
// and lives on DrawCover's stack, which is enough because the lines are delivered before
// FAX_ReadMessage returns.
struct MessageDraw {
  HDC dc;
  const RECT* clip;
  const CoverTemplate* layout;
};

int DrawMessageLine(void* context, int n, LPCWSTR text, int count) {
  const MessageDraw& m = *static_cast<const MessageDraw*>(context);
  LONG y = m.layout->messageFirstY + static_cast<LONG>(n) * m.layout->messageStep;
  // Lines below the page cannot show: the rest of the file is not drawn.
  if (FAX_BitmapY(FaxPixelY(y)) >= m.clip->bottom) return 0;
  TextOutForCoverPage(m.dc, m.clip, m.layout->messageFontSize, text, count, m.layout->messageX, y, 0);
  return 1;
}

// Reads the string file itself, so the cover functions work without anything prepared by WmForFax.
// Labels, values and rules come first, then the message; the resolution is traced and has no
// effect on the drawing.
void DrawCover(HDC dc, const RECT* clip, const CoverTemplate& layout, int resolution) {
  Dbg_Trace(kCover, u"In, resolution = %d", resolution);
  WCHAR strings[MAX_PATH], message[MAX_PATH];
  FaxPaths(strings, message);
  auto texts = std::make_unique<FAX_STRINGS>();
  FAX_ReadStrings(strings, texts.get());
  // The bound has to match the size of CoverTemplate::items.
  for (int i = 0; i < 19; ++i) {
    const CoverItem& item = layout.items[i];
    if (item.kind == kText) {
      const TextSource& s = kTextSources[i];
      LPCWSTR text = s.label ? texts->Label[s.index] : texts->Sender[s.index];
      // Style 1 sets none of the bits FaxCreateFont tests (2, 4 and 8), so these texts come out as
      // plain as the message lines drawn with style 0.
      TextOutForCoverPage(dc, clip, item.size, text, lstrlenW(text), item.x, item.y, 1);
    } else {
      FaxLineTo(dc, POINT{item.x, item.y}, POINT{item.x2, item.y2}, item.size);
    }
  }
  MessageDraw draw{dc, clip, &layout};
  FAX_ReadMessage(message, DrawMessageLine, &draw);
  Dbg_Trace(kCover, u"Out");
}

void ReadText(LPCWSTR path, LPCWSTR section, LPCWSTR key, LPCWSTR fallback, LPWSTR out) {
  GetPrivateProfileStringW(section, key, fallback, out, FAX_TEXT_CHARS, path);
  out[FAX_TEXT_CHARS - 1] = 0;
}

}  // namespace

// Also used for lengths such as a character width, not just positions. Truncates: fax column 78
// lands on 78 * 600 / 204 = 229.
LONG FAX_BitmapX(LONG faxX) { return static_cast<LONG>(static_cast<long long>(faxX) * kBitmapDpi / kFaxDpiX); }
LONG FAX_BitmapY(LONG faxY) { return static_cast<LONG>(static_cast<long long>(faxY) * kBitmapDpi / kFaxDpiY); }

void FAX_ReadStrings(LPCWSTR path, FAX_STRINGS* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  LPCWSTR file = path ? path : u"";
  out->PaperSize = static_cast<int>(GetPrivateProfileIntW(u"DataForSM", u"PaperSize", 0, file));
  out->enableCoverPage = static_cast<int>(GetPrivateProfileIntW(u"DataForSM", u"enableCoverPage", 0, file));
  bool landscape = GetPrivateProfileIntW(u"DataForSM", u"Orientation", 0, file) == 1;
  out->Resolution = static_cast<int>(GetPrivateProfileIntW(u"DataForSM", landscape ? u"Xres" : u"Yres", 0, file));
  for (int i = 0; i < 6; ++i) ReadText(file, u"SMTextOut", kLabelKeys[i], kLabelKeys[i], out->Label[i]);
  for (int i = 0; i < 5; ++i) ReadText(file, u"SenderInformation", kSenderKeys[i], u"nothing", out->Sender[i]);
  // Sender[0] already holds "nothing" when the name is missing, so it cannot tell a missing name
  // from a stored one. This second read falls back to an empty text; room for one character and
  // the zero is enough to learn whether there is a name.
  WCHAR probe[2];
  out->HasName = GetPrivateProfileStringW(u"SenderInformation", u"Name", u"", probe, 2, file) > 0;
}

int FAX_ReadMessage(LPCWSTR path, FAX_LINE_FN line, void* context) {
  if (!path || !path[0]) return -1;
  FILE* f = _wfopen(path, u"rb");
  if (!f) {
    Dbg_Trace(kCover, u"xyz.txt not exist!");
    if (!MISC_CreateUniFile(path)) return -1;
    f = _wfopen(path, u"rb");
    if (!f) return -1;
  }
  // The byte-order mark, then 16-bit units.
  unsigned char unit[2];
  std::fread(unit, 1, 2, f);
  // One more than the longest line, for the zero written before the callback runs.
  WCHAR buffer[FAX_LINE_CHARS + 1];
  int kept = 0, lines = 0;
  WCHAR previous = 0;
  bool more = true;
  // A single odd byte at the end of the file makes the read come up short and is ignored.
  while (more && std::fread(unit, 1, 2, f) == 2) {
    // Low byte first, whatever the byte order of the machine.
    WCHAR c = static_cast<WCHAR>(unit[0] | unit[1] << 8);
    if (c == u'\n' && previous == u'\r') {
      buffer[kept] = 0;
      more = line(context, lines, buffer, kept) != 0;
      ++lines;
      kept = 0;
    } else if (c == u'\t') {
      // Past 998 characters the units are dropped, but reading goes on to the CR LF, so the excess
      // does not spill into the next line.
      if (kept < static_cast<int>(FAX_LINE_CHARS)) buffer[kept++] = u' ';
    } else if (c >= 0x20 && kept < static_cast<int>(FAX_LINE_CHARS)) {
      // Other control characters (a CR or LF alone among them) would break
      // the line when drawn: they are left out.
      buffer[kept++] = c;
    }
    // Remembers the unit even when it was left out of the buffer; otherwise the CR of a CR LF
    // would be forgotten and no line would end.
    previous = c;
  }
  // A last line without CR LF still counts; a file that ends in CR LF gets no extra empty line.
  if (more && kept > 0) {
    buffer[kept] = 0;
    line(context, lines, buffer, kept);
    ++lines;
  }
  std::fclose(f);
  return lines;
}

// Reads the settings to choose between a cover template and the header line. An unlisted paper
// size or mode is traced and draws nothing, leaving the bitmap as it was.
void WmForFax(HDC dc, const RECT* clip) {
  Dbg_Trace(kWmForFax, u"In");
  if (!dc || !clip) return;
  WCHAR strings[MAX_PATH], message[MAX_PATH];
  FaxPaths(strings, message);
  auto texts = std::make_unique<FAX_STRINGS>();
  FAX_ReadStrings(strings, texts.get());
  Dbg_Trace(kWmForFax, u"PaperSize = %d, enableCoverPage = %d, resolution = %d", texts->PaperSize,
            texts->enableCoverPage, texts->Resolution);
  if (texts->enableCoverPage == 1) {
    switch (texts->PaperSize) {
      case 8: MakeCoverPageTempA3(dc, clip, texts->Resolution); break;
      case 9: MakeCoverPageTemp(dc, clip, texts->Resolution); break;
      case 12: MakeCoverPageTempB4(dc, clip, texts->Resolution); break;
      default: Dbg_Trace(kWmForFax, u"no cover page for paper %d", texts->PaperSize); break;
    }
  } else if (texts->enableCoverPage == 2) {
    // Ample room: "From: " takes 6 characters and the name at most 259.
    WCHAR header[2 * FAX_TEXT_CHARS];
    StringCchCopyW(header, 2 * FAX_TEXT_CHARS, u"From: ");
    if (texts->HasName) StringCchCatW(header, 2 * FAX_TEXT_CHARS, texts->Sender[0]);
    TextOutForCoverPage(dc, clip, 25, header, lstrlenW(header), 20, 20, 1);
  } else {
    Dbg_TraceError(kWmForFax, u"enableCoverPage fail");
  }
  Dbg_Trace(kWmForFax, u"Out");
}

void MakeCoverPageTemp(HDC dc, const RECT* clip, int resolution) { DrawCover(dc, clip, kA4, resolution); }
void MakeCoverPageTempA3(HDC dc, const RECT* clip, int resolution) { DrawCover(dc, clip, kA3, resolution); }
void MakeCoverPageTempB4(HDC dc, const RECT* clip, int resolution) { DrawCover(dc, clip, kB4, resolution); }

// Positions pass through the fax grid before reaching the bitmap: (230, 785) becomes fax pixel
// (78, 256) and is drawn at (229, 783). An empty text or a font that cannot be made draws nothing,
// and a failed output is traced without stopping the page.
void TextOutForCoverPage(HDC dc, const RECT* clip, LONG size, LPCWSTR text, int count, LONG x, LONG y, WORD style) {
  if (!text || count <= 0) return;
  HFONT font = FaxCreateFont(dc, kFace, size * 10, style);
  if (!font) return;
  HGDIOBJ previous = SelectObject(dc, font);
  if (!ExtTextOutW(dc, FAX_BitmapX(FaxPixelX(x)), FAX_BitmapY(FaxPixelY(y)), ETO_CLIPPED, clip, text,
                   static_cast<UINT>(count), nullptr)) {
    Dbg_TraceError(u"TextOutForCoverPage", u"ExtTextOut fail!!");
  }
  // The font must be out of the context before it is deleted.
  SelectObject(dc, previous);
  DeleteObject(font);
}

// Works in two passes: a first font at the context's own resolution supplies the average character
// width, then height and width are scaled separately for the returned font. At 96 dpi, h = 1200
// gives height 160, fax height 153 and a final height of 468; an average width of 70 would become
// 205. The caller deletes the font.
HFONT FaxCreateFont(HDC dc, LPCWSTR face, LONG h, WORD style) {
  LOGFONTW lf{};
  lstrcpynW(lf.lfFaceName, face ? face : u"", LF_FACESIZE);
  lf.lfCharSet = WM_FaceCharSet(lf.lfFaceName);
  int vertSize = GetDeviceCaps(dc, VERTSIZE);
  // Pixels per inch from the context's height in pixels and millimetres; 96 stands in when the
  // millimetres are 0, which would otherwise be a division by zero.
  LONG cyDpi = vertSize > 0 ? static_cast<LONG>(std::floor(GetDeviceCaps(dc, VERTRES) * 25.4 / vertSize)) : 96;
  LONG p = static_cast<LONG>(static_cast<long long>(h) * cyDpi / 72);
  // p is in tenths of a pixel and is rounded to the nearest whole one: 4 gives 0, 5 gives 1. A
  // height of 0 is refused below because GDI would take it as a request for its default size.
  LONG height = static_cast<LONG>(std::floor(std::abs(p) / 10.0 + 0.5));
  if (height == 0) return nullptr;
  // A positive height asks GDI for the cell height, not the character height.
  lf.lfHeight = height;
  lf.lfWeight = 100;  // thin, whatever the style
  lf.lfItalic = (style & 2) ? 1 : 0;
  lf.lfUnderline = (style & 4) ? 1 : 0;
  lf.lfStrikeOut = (style & 8) ? 1 : 0;
  HFONT first = CreateFontIndirectW(&lf);
  if (!first) return nullptr;
  // Width is still 0 in this first font, so the measured average is the face's natural one.
  HGDIOBJ previous = SelectObject(dc, first);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, previous);
  DeleteObject(first);
  // On the fax page the letters are 196/204 as high, so that they keep their
  // shape on its oblong pixels; on the bitmap both sides grow by its dots.
  LONG faxHeight = static_cast<LONG>(static_cast<long long>(height) * kFaxDpiY / kFaxDpiX);
  // For a height of 1 the fax height truncates to 0, which would again mean the default size;
  // hence the lower limit of 1.
  lf.lfHeight = std::max<LONG>(1, FAX_BitmapY(faxHeight));
  lf.lfWidth = tm.tmAveCharWidth > 0 ? std::max<LONG>(1, FAX_BitmapX(tm.tmAveCharWidth)) : 0;
  return CreateFontIndirectW(&lf);
}

void FaxLineTo(HDC dc, POINT from, POINT to, LONG width) {
  // The pen width is scaled by the vertical factor whatever the line's direction: 5 becomes 15
  // bitmap pixels, 3 becomes 9.
  HPEN pen = CreatePen(PS_SOLID, static_cast<int>(FAX_BitmapY(width)), RGB(0, 0, 0));
  if (!pen) {
    Dbg_TraceError(u"FaxLineTo", u"createpen fail!");
    return;
  }
  HGDIOBJ previous = SelectObject(dc, pen);
  // y is doubled before the mapping, x is not: the start (50, 120) of the A4 top rule lands on
  // (147, 734).
  MoveToEx(dc, static_cast<int>(FAX_BitmapX(from.x)), static_cast<int>(FAX_BitmapY(2 * from.y)), nullptr);
  LineTo(dc, static_cast<int>(FAX_BitmapX(to.x)), static_cast<int>(FAX_BitmapY(2 * to.y)));
  SelectObject(dc, previous);
  DeleteObject(pen);
}
