// quorlen watermark ...: the watermark store of a printer (printer data
// "wmIniFile"): list, show, add and remove its text and image items, and
// render one as the job watermark image the driver makes of it.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <png.h>

#include <settings/config.h>
#include <settings/devmode.h>
#include <settings/tables.h>
#include <support/bitmap.h>
#include <support/misc.h>
#include <support/watermark.h>
#include <win/libloaderapi.h>
#include <win/strsafe.h>
#include <win/winspool.h>

#include "cli.h"

namespace {

// The lookup resolution of the rendering driver's default device.
constexpr LONG kResolution = 600;

// An open printer with what the store needs from its printer data.
struct PrinterStore {
  // Closed by the destructor on every return path, including a refusal after the printer was
  // opened. Pass the structure by pointer or reference, since a copy would close the same handle
  // again.
  HANDLE h = nullptr;
  std::u16string device;
  WCHAR store[MAX_PATH] = {};
  DWORD feature = 0;
  ~PrinterStore() {
    if (h) ClosePrinter(h);
  }
};

// 0 when open, else the exit code of the refusal.
int OpenStore(const std::string& name, PrinterStore* p) {
  p->device = cli::Wide(name);
  if (!OpenPrinterW(p->device.c_str(), &p->h, nullptr)) return cli::Refuse("no printer \"" + name + "\"");
  WCHAR configured[MAX_PATH] = {};
  // The buffer size is given in bytes here, whereas WM_StoreFilePath below takes a count of
  // characters.
  if (!MISC_GetPrinterDataString(p->h, u"wmIniFile", configured, sizeof configured)) {
    return cli::Refuse("printer \"" + name + "\" has no watermark store (printer data \"wmIniFile\")");
  }
  // The file the store calls really use: the name in the shared documents folder.
  if (!WM_StoreFilePath(configured, p->store, MAX_PATH)) {
    return cli::Refuse("printer data \"wmIniFile\" of \"" + name + "\" names no file: \"" + cli::Narrow(configured) +
                       "\"");
  }
  p->feature = MISC_GetPrinterDataDWORD(p->h, u"DriverFeature", 0);
  return 0;
}

// index of text in names, or nothing.
std::optional<WORD> Choice(const std::string& text, std::initializer_list<const char*> names) {
  // The index is the value stored in the item, so the order of the names at each call is part of
  // the store's format. With regular, bold, italic, bold-italic, "italic" gives 2. The comparison
  // is case-sensitive.
  WORD i = 0;
  for (const char* n : names) {
    if (text == n) return i;
    ++i;
  }
  return std::nullopt;
}

// The same words are compared with --kind and used as key prefixes by list. A value other than
// WM_KIND_IMAGE counts as text.
const char* KindName(int kind) { return kind == WM_KIND_IMAGE ? "image" : "text"; }

void PrintRecord(const TyWM& r, int kind) {
  // The two kinds use different fields of the same record, so only those that matter for this kind
  // are printed.
  bool image = kind == WM_KIND_IMAGE;
  cli::PrintValue("kind", KindName(kind));
  cli::PrintValue("dwInUse", std::to_string(r.dwInUse));
  cli::PrintValue("szName", cli::Narrow(r.szName));
  cli::PrintValue("szString", cli::Narrow(r.szString));
  cli::PrintValue("wDensity", std::to_string(r.wDensity));
  if (image) {
    cli::PrintValue("wResize", std::to_string(r.wResize));
    cli::PrintValue("wPosition", std::to_string(r.wPosition));
    cli::PrintValue("wThumbnailDensity", std::to_string(r.wThumbnailDensity));
    cli::PrintValue("wThumbnailResize", std::to_string(r.wThumbnailResize));
    cli::PrintValue("szFileName", cli::Narrow(r.szFileName));
  } else {
    cli::PrintValue("szFaceName", cli::Narrow(r.szFaceName));
    cli::PrintValue("wFontSize", std::to_string(r.wFontSize));
    cli::PrintValue("wStyle", std::to_string(r.wStyle));
    cli::PrintValue("wAngleDegree", std::to_string(r.wAngleDegree));
    cli::PrintValue("wPlacement", std::to_string(r.wPlacement));
    cli::PrintValue("wXShift", std::to_string(r.wXShift));
    cli::PrintValue("wYShift", std::to_string(r.wYShift));
  }
  cli::PrintValue("tcFileName", cli::Narrow(r.tcFileName));
  cli::PrintValue("ulWMWidth", std::to_string(r.ulWMWidth));
  cli::PrintValue("ulWMLength", std::to_string(r.ulWMLength));
}

// Why the store's file failed, from the last error.
std::string StoreError(const PrinterStore& p, const char* what) {
  // Read before anything else, because the string work below could change the last error. Callers
  // must likewise come here straight after the call that failed.
  DWORD e = GetLastError();
  std::string why = e == ERROR_ACCESS_DENIED ? "access denied"
                    : e == ERROR_DISK_FULL   ? "disk full"
                                             : "error " + std::to_string(e);
  return std::string("cannot ") + what + " the watermark store " + cli::Narrow(p.store) + " (" + why + ")";
}

// The stored items of the kind; count includes slot 0. 0 when the store
// exists but cannot be read.
DWORD ReadList(const PrinterStore& p, int kind, TyWM* list) {
  // Slot 0 is filled with the empty item and counted in advance, so stored items begin at index 1.
  // A store without items therefore gives 1, which leaves 0 free to mean failure.
  WM_SetEmptyItem(&list[0], kind);
  DWORD count = 1;
  // The capacity depends on the kind, but callers pass arrays of WM_TEXT_SLOTS for both.
  if (!WM_ReadWaterMark_New(kind, list, kind == WM_KIND_TEXT ? WM_TEXT_SLOTS : WM_IMAGE_SLOTS, &count,
                            p.device.c_str(), kResolution, p.feature, nullptr, p.store)) {
    return 0;
  }
  return count;
}

// Kind, name and text together identify an item; the later lookup and delete calls take all three.
struct Found {
  int kind;
  std::u16string name;
  std::u16string text;
};

// The one item named ITEM (narrowed by --kind and --string), or the exit
// code of the refusal.
int FindItem(const PrinterStore& p, const cli::Args& args, Found* found) {
  std::u16string name = cli::Wide(args.positional[0]);
  auto kindOpt = args.Option("--kind");
  auto stringOpt = args.Option("--string");
  // The optional keeps a missing --string, which matches whatever the text is, apart from an empty
  // one, which matches only items with empty text.
  std::optional<std::u16string> text;
  if (stringOpt) text = cli::Wide(*stringOpt);
  std::vector<Found> matches;
  for (int kind : {WM_KIND_TEXT, WM_KIND_IMAGE}) {
    if (kindOpt && *kindOpt != KindName(kind)) continue;
    TyWM list[WM_TEXT_SLOTS];
    DWORD count = ReadList(p, kind, list);
    if (!count) return cli::Refuse(StoreError(p, "read"));
    // Starts at 1 to pass over the empty item that ReadList puts in slot 0.
    for (DWORD i = 1; i < count; ++i) {
      if (name != list[i].szName) continue;
      if (text && *text != list[i].szString) continue;
      // The strings are copied, because list goes out of scope before the next kind is read.
      matches.push_back({kind, list[i].szName, list[i].szString});
    }
  }
  if (matches.empty()) return cli::Refuse("no watermark item \"" + args.positional[0] + "\"");
  // An ambiguous name is refused rather than settled by order, since remove acts on the result. A
  // text and an image both named "Draft" need --kind; two texts of that name need --string.
  if (matches.size() > 1) {
    return cli::Refuse("several items are named \"" + args.positional[0] + "\"; give --kind or --string");
  }
  *found = matches[0];
  return 0;
}

int CmdList(const cli::Args& args) {
  if (!args.positional.empty()) return args.Usage("no positional arguments are taken");
  PrinterStore p;
  // The option can be dereferenced unchecked because WithPrinter has already made sure it is
  // present. This holds for the other verbs too.
  if (int rc = OpenStore(*args.Option("--printer"), &p)) return rc;
  TyWM lists[2][WM_TEXT_SLOTS];
  DWORD counts[2];
  // Both kinds are read before anything is printed, so a failed read leaves no partial listing.
  for (int k = 0; k < 2; ++k) {
    counts[k] = ReadList(p, k == 0 ? WM_KIND_TEXT : WM_KIND_IMAGE, lists[k]);
    if (!counts[k]) return cli::Refuse(StoreError(p, "read"));
  }
  cli::PrintValue("store", cli::Narrow(p.store));
  for (int kind : {WM_KIND_TEXT, WM_KIND_IMAGE}) {
    const TyWM* list = lists[kind == WM_KIND_TEXT ? 0 : 1];
    DWORD count = counts[kind == WM_KIND_TEXT ? 0 : 1];
    std::string prefix = KindName(kind);
    // Slot 0 is not an item: with three stored texts count is 4, the value printed is 3 and the
    // entries run from text.1 to text.3.
    cli::PrintValue(prefix + ".items", std::to_string(count - 1));
    for (DWORD i = 1; i < count; ++i) {
      std::string at = prefix + "." + std::to_string(i) + ".";
      cli::PrintValue(at + "szName", cli::Narrow(list[i].szName));
      cli::PrintValue(at + "szString", cli::Narrow(list[i].szString));
    }
  }
  return cli::kOk;
}

int CmdShow(const cli::Args& args) {
  PrinterStore p;
  if (int rc = OpenStore(*args.Option("--printer"), &p)) return rc;
  Found f;
  if (int rc = FindItem(p, args, &f)) return rc;
  // The very lookup the rendering driver makes for a job.
  TyWM rec;
  // Looks the item up afresh by kind, name and text to get the whole record. It can fail although
  // FindItem succeeded, if the item was removed in between.
  if (!WM_ReadWMFromName(f.name.c_str(), f.text.c_str(), f.kind, &rec, p.device.c_str(), kResolution,
                         p.feature, nullptr, p.store)) {
    return cli::Refuse("watermark item \"" + args.positional[0] + "\" is gone");
  }
  PrintRecord(rec, f.kind);
  return cli::kOk;
}

int CmdRemove(const cli::Args& args) {
  PrinterStore p;
  if (int rc = OpenStore(*args.Option("--printer"), &p)) return rc;
  Found f;
  if (int rc = FindItem(p, args, &f)) return rc;
  // The result has three cases: 0 when nothing matched any more, negative when the store could not
  // be updated, and positive when the item was removed.
  int rc = WM_DeleteWM(p.store, f.kind, f.name.c_str(), f.text.c_str());
  if (rc == 0) return cli::Refuse("watermark item \"" + args.positional[0] + "\" is gone");
  if (rc < 0) return cli::Refuse(StoreError(p, "update"));
  cli::PrintValue("removed", args.positional[0]);
  cli::PrintValue("kind", KindName(f.kind));
  return cli::kOk;
}

// Fills the text item from the options; 0, or the exit code of the refusal.
int BuildText(const cli::Args& args, TyWM* rec) {
  // Options that are not given keep the values set here, so this must come before the other
  // assignments.
  WM_SetEmptyItem(rec, WM_KIND_TEXT);
  std::u16string text = cli::Wide(*args.Option("--text"));
  // The size counts UTF-16 units, so a character outside the basic plane counts twice: 33 emoji
  // make 66 units and are refused.
  if (text.size() > 64) return cli::Refuse("the text is longer than 64 characters");
  if (!WM_HasNonBlank(text.c_str())) return cli::Refuse("the text is blank");
  if (!MISC_CheckString(text.c_str(), static_cast<int>(text.size()), CHECK_NO_BAR)) {
    return cli::Refuse("the text may not contain \"|\"");
  }
  lstrcpynW(rec->szString, text.c_str(), WM_STRING_CHARS);
  if (auto v = args.Option("--font")) {
    std::u16string face = cli::Wide(*v);
    // WM_FACE_CHARS includes the terminator, hence the >=. Without the test lstrcpynW would
    // silently cut a longer name.
    if (face.empty() || face.size() >= WM_FACE_CHARS) return cli::Refuse("the face name must have 1 to 31 characters");
    lstrcpynW(rec->szFaceName, face.c_str(), WM_FACE_CHARS);
  }
  if (auto v = args.Option("--size")) {
    // Number gives nothing outside the range, so the cast to WORD cannot lose digits. The other
    // numeric options work the same way.
    auto n = cli::Number(*v, 1, 288);
    if (!n) return args.Usage("--size must be 1 to 288 points");
    rec->wFontSize = static_cast<WORD>(*n);
  }
  if (auto v = args.Option("--angle")) {
    auto n = cli::Number(*v, 0, 360);
    if (!n) return args.Usage("--angle must be 0 to 360 degrees");
    rec->wAngleDegree = static_cast<WORD>(*n);
  }
  if (auto v = args.Option("--density")) {
    // Density has a different scale for each kind: 20 to 100 here, 0 to 4 in BuildImage.
    auto n = cli::Number(*v, 20, 100);
    if (!n) return args.Usage("--density must be 20 to 100 for a text item");
    rec->wDensity = static_cast<WORD>(*n);
  }
  if (auto v = args.Option("--style")) {
    auto c = Choice(*v, {"regular", "bold", "italic", "bold-italic"});
    if (!c) return args.Usage("--style must be regular, bold, italic or bold-italic");
    rec->wStyle = *c;
  }
  if (auto v = args.Option("--placement")) {
    auto c = Choice(*v, {"center", "tile"});
    if (!c) return args.Usage("--placement must be center or tile");
    rec->wPlacement = *c;
  }
  // Options of the other kind are refused instead of being ignored, so the user learns that they
  // would have no effect.
  for (const char* imageOnly : {"--resize", "--position"}) {
    if (args.Option(imageOnly)) return args.Usage(std::string(imageOnly) + " is for image items");
  }
  return 0;
}

int BuildImage(const cli::Args& args, TyWM* rec) {
  WM_SetEmptyItem(rec, WM_KIND_IMAGE);
  std::error_code ec;
  // The canonical path is absolute and has its links resolved, so the stored item does not depend
  // on the folder the command was run from. The call also fails when the file does not exist.
  std::filesystem::path file = std::filesystem::canonical(*args.Option("--image"), ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) {
    return cli::Refuse("no picture file \"" + *args.Option("--image") + "\"");
  }
  std::u16string path = cli::Wide(file.string());
  // Refused here because lstrcpynW would cut the path and the item would then point to another or
  // no file.
  if (path.size() >= WM_STRING_CHARS) return cli::Refuse("the picture's path is longer than 259 characters");
  // Only a picture the driver can turn into a watermark is kept.
  if (int why = iBitmap_CheckPicture(path.c_str(), nullptr, nullptr); why != IBMP_OK) {
    return cli::Refuse("the picture " + *args.Option("--image") + " " + cli::PictureReason(why));
  }
  lstrcpynW(rec->szString, path.c_str(), WM_STRING_CHARS);
  if (auto v = args.Option("--density")) {
    auto n = cli::Number(*v, 0, 4);
    if (!n) return args.Usage("--density must be 0 to 4 for an image item");
    rec->wDensity = static_cast<WORD>(*n);
  }
  if (auto v = args.Option("--resize")) {
    // Stored values: 0 actual size, 1 tile, 2 shrink to page.
    auto c = Choice(*v, {"actual", "tile", "shrink"});
    if (!c) return args.Usage("--resize must be actual, tile or shrink");
    rec->wResize = *c;
  }
  if (auto v = args.Option("--position")) {
    auto n = cli::Number(*v, 0, 8);
    if (!n) return args.Usage("--position must be 0 (top left) to 8 (bottom right)");
    rec->wPosition = static_cast<WORD>(*n);
  }
  for (const char* textOnly : {"--font", "--size", "--angle", "--style", "--placement"}) {
    if (args.Option(textOnly)) return args.Usage(std::string(textOnly) + " is for text items");
  }
  return 0;
}

int CmdAdd(const cli::Args& args) {
  bool hasText = args.Option("--text").has_value();
  bool hasImage = args.Option("--image").has_value();
  // Equal flags mean that both options were given or neither was; each is an error.
  if (hasText == hasImage) return args.Usage("give either --text or --image");
  if (!args.positional.empty()) return args.Usage("no positional arguments are taken");
  PrinterStore p;
  if (int rc = OpenStore(*args.Option("--printer"), &p)) return rc;
  int kind = hasText ? WM_KIND_TEXT : WM_KIND_IMAGE;
  TyWM rec;
  // The printer is already open at this point, so an unknown printer is reported ahead of a bad
  // item option.
  if (int rc = hasText ? BuildText(args, &rec) : BuildImage(args, &rec)) return rc;
  // The name defaults to the text (or the picture's file name).
  std::u16string name;
  if (auto v = args.Option("--name")) {
    name = cli::Wide(*v);
  } else if (hasText) {
    // The default has to pass the same checks as a given name. A text of exactly 64 characters is
    // accepted by BuildText but is one too long for a name, so it needs --name.
    name = rec.szString;
  } else {
    // Only the last part of the stored path is used: /data/logo.png gives logo.png.
    name = cli::Wide(std::filesystem::path(cli::Narrow(rec.szString)).filename().string());
  }
  if (!WM_HasNonBlank(name.c_str())) return cli::Refuse("the name is blank");
  if (name.size() >= WM_NAME_CHARS) return cli::Refuse("the name is longer than 63 characters");
  // Rejects characters such as tab and newline, in a default name as well as in one from --name.
  for (char16_t c : name) {
    if (c < 32) return cli::Refuse("the name holds a control character");
  }
  lstrcpynW(rec.szName, name.c_str(), WM_NAME_CHARS);
  rec.dwInUse = 1;

  // The page-description variants keep a prepared bitmap with each item.
  if (!WM_CreateMtiWM(p.device.c_str(), &rec, kResolution, kind, nullptr, p.feature, nullptr)) {
    return cli::Refuse("the watermark maker could not prepare the item's bitmap");
  }
  // The result is either the slot the item went to or one of the WM_ADD codes below; the default
  // case is the successful one.
  int slot = WM_AddWM(p.store, kind, &rec);
  switch (slot) {
    case WM_ADD_FULL:
      return cli::Refuse(std::string("the store already holds ") + (hasText ? "19 text" : "9 image") + " items");
    case WM_ADD_SAME:
      return cli::Refuse("an item with this name and " + std::string(hasText ? "text" : "picture") +
                         " is already stored");
    case WM_ADD_INVALID:
      return cli::Refuse("the item is not valid");
    case WM_ADD_FAILED:
      return cli::Refuse(StoreError(p, "update"));
    default:
      break;
  }
  cli::PrintValue("slot", std::to_string(slot));
  // Prints the record as it was handed to the store, without reading it back.
  PrintRecord(rec, kind);
  return cli::kOk;
}

// The checks show and remove share; 0, or the exit code.
int CheckItemArgs(const cli::Args& args) {
  // Has to run before FindItem, which uses positional 0 without testing that it exists. Checking
  // --kind here also keeps a misspelled kind from being reported as a missing item.
  if (args.positional.size() != 1) return args.Usage("one item name is needed");
  if (auto k = args.Option("--kind"); k && *k != "text" && *k != "image") return args.Usage("--kind is text or image");
  return 0;
}

int CmdShowItem(const cli::Args& args) {
  if (int rc = CheckItemArgs(args)) return rc;
  return CmdShow(args);
}

int CmdRemoveItem(const cli::Args& args) {
  if (int rc = CheckItemArgs(args)) return rc;
  return CmdRemove(args);
}

// ---- render: the job watermark image -------------------------------------------------

// A paper of the table by code or by the name before its size ("A4").
std::optional<SHORT> PaperByName(const std::string& text) {
  // A number is taken as a paper code before names are tried, and the limit of 32767 keeps it
  // within a SHORT. The code is not looked up here; CmdRender refuses one that the printer does
  // not have.
  if (auto v = cli::Number(text, 1, 32767)) return static_cast<SHORT>(*v);
  auto lower = [](std::string v) {
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast to unsigned char.
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v;
  };
  std::string want = lower(text);
  // An entry with paper code 0 ends the table.
  for (int i = 0; g_PaperList[i].PaperCode != 0; ++i) {
    LPCWSTR s = SET_GetTableString(g_PaperList[i].NameId);
    if (!s) continue;
    std::string name = lower(cli::Narrow(s));
    // A name such as "A4 (210 x 297 mm)" matches in full or as "a4". Where there is no " (", find
    // returns npos and substr keeps the whole name. The first match wins.
    if (name == want || name.substr(0, name.find(" (")) == want) return g_PaperList[i].PaperCode;
  }
  return std::nullopt;
}

// The printer's status monitor, or the one built beside this command when
// the printer's is not installed.
std::u16string StatusMonitor(HANDLE printer) {
  WCHAR named[MAX_PATH] = {};
  MISC_GetPrinterDataString(printer, u"wmAppName", named, sizeof named);
  // A configured name counts only if the file exists; otherwise the path beside this command is
  // built.
  if (named[0] && GetFileAttributesW(named) != INVALID_FILE_ATTRIBUTES) return named;
  WCHAR self[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A length of 0 means failure and MAX_PATH means the path was cut off; both give an empty
  // folder, leaving the bare name "statmon".
  std::u16string dir = n && n < MAX_PATH ? std::u16string(self) : std::u16string();
  // Keeps everything up to the last slash: /opt/bin/quorlen becomes /opt/bin/. Without a slash
  // npos + 1 wraps to 0 and the string is emptied.
  dir.erase(dir.find_last_of(u'/') + 1);
  return dir + u"statmon";
}

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<BYTE>*>(png_get_io_ptr(png));
  // libpng owns data only for the duration of the call, so the bytes are appended to the vector
  // passed as the io pointer.
  out->insert(out->end(), data, data + size);
}

// The image's rows (top-down 1-bit, a set bit white) as a 1-bit grey PNG.
bool ToPng(const BYTE* image, LONG width, LONG height, std::vector<BYTE>* out) {
  // The bitmap header holds the offset of the pixels at byte 10, lowest byte first: 62, 0, 0, 0
  // gives 62. The top byte is widened before its shift, since a value above 127 would not fit a
  // signed int.
  DWORD offBits = static_cast<DWORD>(image[10] | image[11] << 8 | image[12] << 16) | static_cast<DWORD>(image[13]) << 24;
  // Bitmap rows are padded to four bytes: a width of 100 gives (100 + 31) / 32 = 4 words, or 16
  // bytes. PNG takes 13 of them and the padding is passed over.
  size_t row = ((static_cast<size_t>(width) + 31) / 32) * 4;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports errors by jumping back to this point, which skips destructors, so no object
  // that needs one may be created between here and the end. After a failure out may hold part of a
  // file and must not be used.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, PngWrite, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // A set bit is white in the image and in 1-bit grey PNG alike, so the rows are handed over
  // without inverting them.
  for (LONG y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(image + offBits + row * static_cast<size_t>(y)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

int CmdRender(const cli::Args& args) {
  if (int rc = CheckItemArgs(args)) return rc;
  auto paper = PaperByName(args.Option("--paper").value_or("A4"));
  // Code 256, the user-defined paper, lies within PaperByName's range, so it is refused
  // separately.
  if (!paper || *paper == DMPAPER_USER) return args.Usage("--paper is a paper of the table, by name or code");
  auto res = cli::Number(args.Option("--res").value_or("600"), 600, 1200);
  // Number only limits the range, so a value between the two, such as 900, has to be refused here.
  if (!res || (*res != 600 && *res != 1200)) return args.Usage("--res is 600 or 1200");
  auto landscape = args.Flag("--landscape");
  PrinterStore p;
  if (int rc = OpenStore(*args.Option("--printer"), &p)) return rc;
  Found f;
  if (int rc = FindItem(p, args, &f)) return rc;
  WM_JOB job{};
  // The lookup uses the requested resolution, unlike show, which uses kResolution.
  if (!WM_ReadWMFromName(f.name.c_str(), f.text.c_str(), f.kind, &job.WM, p.device.c_str(), *res, p.feature,
                         nullptr, p.store)) {
    return cli::Refuse("watermark item \"" + args.positional[0] + "\" is gone");
  }
  // The page as the driver lays it out, with the printer's default settings.
  WCHAR formats[MAX_LIST_TEXT];
  MISC_GetPrinterDataString(p.h, u"DriverPaperFormat", formats, sizeof formats);
  PaperEntry table[MAX_PAPER_LIST + 1];
  MISC_FillPaperFromINF(formats, table, g_PaperList);
  PaperEntry page;
  // A paper code that is not in the printer's own table is caught here, including numbers that
  // PaperByName let through.
  if (!Lres_CalPaperFormat(table, *paper, 0, 0, landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT,
                           static_cast<SHORT>(*res), 1000, 1, DEFAULT_PAGE_MARGIN, &page)) {
    return cli::Refuse("printer \"" + *args.Option("--printer") + "\" has no paper " + std::to_string(*paper));
  }
  DriverDevmode dm{};
  SetDefaultDevMode(&dm, p.device.c_str(), TRUE);
  BYTE cell[HALFTONE_MAX_CELL_BYTES];
  DWORD cellW = 0, cellH = 0;
  MISC_GetHalftoneTable(0, &cellW, &cellH, cell, sizeof cell);
  std::u16string monitor = StatusMonitor(p.h);
  // The job keeps only a pointer, so monitor must stay unchanged and alive until the image has
  // been made. The same goes for cell.
  job.statusMonitor = monitor.c_str();
  job.DriverType = 0x101;
  job.resolutionID = static_cast<DWORD>(*res);
  // A density outside 1 to 7 is replaced by 4, so 0 becomes 4 while 7 is kept.
  job.density = dm.pdm.Density >= 1 && dm.pdm.Density <= 7 ? static_cast<DWORD>(dm.pdm.Density) : 4;
  job.TonerSaving = dm.pdm.TonerSaving;
  job.NUP = 1;
  job.cell = cell;
  job.cellWidth = static_cast<LONG>(cellW);
  job.cellHeight = static_cast<LONG>(cellH);
  // Replaces the stored step of 0 to 4 in this copy only; the store is not touched.
  if (f.kind == WM_KIND_IMAGE) job.WM.wDensity = 100;  // as the driver takes an image item
  WCHAR bmp[MAX_PATH];
  if (!MISC_GetPathName(bmp, MAX_PATH, PATH_SHARED_DOCS | PATH_EXT_BMP)) return cli::Refuse("no temporary file name");
  // The page's pixels run across the paper as the driver turns them.
  LONG width = static_cast<LONG>(landscape ? page.YPhys : page.XPhys);
  LONG height = static_cast<LONG>(landscape ? page.XPhys : page.YPhys);
  WM_CreateWMFile(bmp, width, height, &job, f.kind == WM_KIND_TEXT);
  // The file is only a by-product; the rest of the function works on job.image, so it is removed
  // before the result is even tested.
  MISC_Remove(bmp);
  // A null image is how failure shows.
  if (!job.image) return cli::Refuse("the watermark image could not be made");
  // A picture kept at its own size is not page-sized: its header tells.
  auto le32 = [&](size_t at) {
    return static_cast<DWORD>(job.image[at] | job.image[at + 1] << 8 | job.image[at + 2] << 16) |
           static_cast<DWORD>(job.image[at + 3]) << 24;
  };
  // The bitmap header holds the width at byte 18 and the height at byte 22. They replace the page
  // size from here on, for the ink count and the PNG as well.
  width = static_cast<LONG>(le32(18));
  height = static_cast<LONG>(le32(22));
  DWORD offBits = le32(10);
  size_t row = ((static_cast<size_t>(width) + 31) / 32) * 4;
  // Must pass before the pixels are read, as the loops below and ToPng do no bounds checks of
  // their own. At 4800 by 6800 a row is 600 bytes, so imageSize must be at least 4,080,000 plus
  // the offset. A negative height is refused before it is converted to an unsigned size.
  if (width < 1 || height < 1 || offBits + row * static_cast<size_t>(height) > job.imageSize) {
    WM_FreeWMImage(&job);
    return cli::Refuse("the watermark image is not a 1-bit picture");
  }
  // What the page pipeline will merge: count the ink of the image.
  unsigned long long ink = 0;
  for (LONG y = 0; y < height; ++y) {
    const BYTE* r = job.image + offBits + row * static_cast<size_t>(y);
    // The leftmost pixel is the highest bit of its byte: x = 10 is read from byte 1 after a shift
    // of 5. A clear bit is black and counts as ink. Stopping at width keeps the row padding out of
    // the count.
    for (LONG x = 0; x < width; ++x) ink += (r[x / 8] >> (7 - x % 8) & 1) ? 0 : 1;
  }
  cli::PrintValue("kind", KindName(f.kind));
  cli::PrintValue("width", std::to_string(width));
  cli::PrintValue("height", std::to_string(height));
  cli::PrintValue("resolution", std::to_string(*res));
  cli::PrintValue("ink", std::to_string(ink));
  // From here a failure is kept in rc instead of returning at once, so that the image is freed
  // below on every path.
  int rc = cli::kOk;
  if (auto out = args.Option("--output")) {
    std::vector<BYTE> png;
    if (!ToPng(job.image, width, height, &png)) {
      rc = cli::Refuse("cannot encode the PNG");
    } else if (auto err = cli::WriteOutput(*out, png.data(), png.size())) {
      rc = cli::Refuse(*err);
    }
  }
  WM_FreeWMImage(&job);
  return rc;
}

// Every verb names its printer.
template <cli::VerbFn verb>
int WithPrinter(const cli::Args& args) {
  // The verbs dereference --printer without a test, so each of them has to be registered through
  // this wrapper. It is instantiated once per verb and yields a plain function that fits the
  // command table.
  if (!args.Option("--printer")) return args.Usage("--printer is needed");
  return verb(args);
}

}  // namespace

// An option marked true carries a value and is read with Option; one marked false is a bare switch
// read with Flag. Show and remove are registered by their Item functions, which check the
// arguments before FindItem relies on them.
QUORLEN_COMMAND(
    watermark,
    {"watermark", "the printer's watermark store",
     {{"list", "--printer NAME", "the printer's text and image watermarks", {{"printer", true}}, WithPrinter<CmdList>},
      {"show", "--printer NAME ITEM [--kind text|image] [--string TEXT]", "one item, as the driver finds it",
       {{"printer", true}, {"kind", true}, {"string", true}}, WithPrinter<CmdShowItem>},
      {"add",
       "--printer NAME --text TEXT [--name NAME] [--font FACE] [--size PT] [--angle DEG]\n"
       "        [--density 20..100] [--style regular|bold|italic|bold-italic] [--placement center|tile]\n"
       "    | --printer NAME --image FILE [--name NAME] [--density 0..4] [--resize actual|tile|shrink]\n"
       "        [--position 0..8]",
       "store a text or image watermark",
       {{"printer", true}, {"text", true}, {"image", true}, {"name", true}, {"font", true}, {"size", true},
        {"angle", true}, {"density", true}, {"style", true}, {"placement", true}, {"resize", true},
        {"position", true}},
       WithPrinter<CmdAdd>},
      {"remove", "--printer NAME ITEM [--kind text|image] [--string TEXT]", "remove one item",
       {{"printer", true}, {"kind", true}, {"string", true}}, WithPrinter<CmdRemoveItem>},
      {"render",
       "--printer NAME ITEM [--kind text|image] [--string TEXT] [--paper A4] [--res 600|1200] [--landscape]\n"
       "        [--output FILE.png]",
       "the job watermark image the driver makes of an item (PNG with --output)",
       {{"printer", true}, {"kind", true}, {"string", true}, {"paper", true}, {"res", true}, {"landscape", false},
        {"output", true}},
       WithPrinter<CmdRender>}}});
