// The status dialog's content: the table of spots on the printer pictures,
// the texts of the codes, the order of the shown records, and the drawing
// of pictures, lines and markers on the dialog. Also the dialog's resource
// and its pictures.
#include <statmon/status.h>

#include <sys/stat.h>

#include <string>

#include <plat/bitmap_resource.h>
#include <plat/dialog_resource.h>
#include <win/strsafe.h>
#include <win/wingdi_draw.h>

// Draws the records marked as shown as labels beside two printer pictures, each with a blue line
// to its spot. SM_DrawStatus takes the indices and their split into two columns from
// SM_SortXYCoordinate, and the texts from SM_StatusMessage. StatusPositionTable is the state they
// share; the code here only reads its shown flags, so they must be set before a draw.
// SM_RegisterStatusResources supplies the field ids and the bitmaps, so it has to run first. A
// code may have several records, as 265 has.
StatusEntry StatusPositionTable[SM_STATUS_CODES] = {
    {1, 0, 0, 0, 0},      {2, 115, 118, 0, 0},  {3, 0, 0, 0, 0},      {4, 115, 118, 0, 0},  {5, 92, 101, 0, 0},
    {6, 119, 90, 0, 0},   {7, 0, 0, 0, 0},      {32, 0, 0, 0, 0},     {33, 0, 0, 0, 0},     {34, 0, 0, 0, 0},
    {35, 0, 0, 0, 0},     {48, 0, 0, 0, 0},     {80, 94, 83, 0, 0},   {112, 0, 0, 0, 0},    {117, 0, 0, 0, 0},
    {118, 0, 0, 0, 0},    {126, 0, 0, 0, 0},    {65535, 0, 0, 0, 0},  {135, 119, 88, 0, 0}, {136, 119, 88, 0, 0},
    {256, 0, 0, 0, 0},    {257, 28, 113, 0, 1}, {258, 0, 0, 0, 0},    {259, 0, 0, 0, 0},    {260, 92, 70, 0, 0},
    {261, 94, 41, 0, 0},  {262, 36, 132, 0, 1}, {263, 76, 78, 0, 1},  {264, 76, 100, 0, 1}, {265, 94, 58, 0, 0},
    {265, 58, 88, 0, 3},  {266, 74, 80, 0, 1},  {267, 94, 71, 0, 0},  {268, 91, 115, 0, 0}, {269, 94, 71, 0, 0},
    {270, 91, 115, 0, 0}, {271, 0, 0, 0, 0},    {272, 0, 0, 0, 0},    {273, 0, 0, 0, 0},    {274, 0, 0, 0, 0},
    {276, 0, 0, 0, 0},    {275, 0, 0, 0, 0},    {277, 0, 0, 0, 0},    {278, 91, 137, 0, 2}, {279, 91, 141, 0, 2},
    {280, 91, 115, 0, 0}, {281, 91, 137, 0, 2}, {282, 0, 0, 0, 0},
};

namespace {

struct MessageText {
  LONG code;
  LPCWSTR key;
  LPCWSTR text;
};

// A code without a row here, such as 48 or 117, gets an empty text. The keys are looked up in
// smen.ini and don't follow the order of the codes: 126 has msg001.
constexpr MessageText kMessages[] = {
    {1, u"msg002", u"Service Call."},
    {2, u"msg003", u"No Cassette."},
    {3, u"msg004", u"Companent Fail."},
    {5, u"msg005", u"Front cover open."},
    {6, u"msg006", u"No Cartridge."},
    {7, u"msg007", u"No Toner."},
    {32, u"msg008", u"Paper Empty."},
    {33, u"msg009", u"Paper Jam."},
    {34, u"msg010", u"Paper Size Error."},
    {35, u"msg011", u"Paper Mismatch."},
    {80, u"msg018", u"Please make the printed side face down."},
    {112, u"msg012", u"Printer is busy for other job."},
    {126, u"msg001", u"Power Off or Cable problem."},
    {129, u"msg014", u"Pause..."},
    {130, u"msg013", u"Warm up..."},
    {133, u"msg015", u"Sleep..."},
    {134, u"msg016", u"Memory is full."},
    {135, u"msg017", u"Toner low."},
    {136, u"msg035", u"Toner empty."},
    {256, u"msg019", u"MFP error."},
    {257, u"msg020", u"Duplex modul error."},
    {258, u"msg021", u"Printer module Error."},
    {259, u"msg022", u"No fuser."},
    {260, u"msg023", u"Paper jam."},
    {261, u"msg024", u"Paper jam."},
    {262, u"msg025", u"Paper jam."},
    {263, u"msg026", u"Paper jam ."},
    {264, u"msg027", u"Paper jam."},
    {265, u"msg028", u"Rear cover open."},
    {266, u"msg029", u"Duplex module rear cover open."},
    {267, u"msg030", u"Manual tray open."},
    {268, u"msg031", u"Main tray open."},
    {269, u"msg032", u"Manual tray paper empty."},
    {270, u"msg033", u"Main tray paper empty."},
    {271, u"msg034", u"Fuser low."},
    {272, u"msg036", u"Main unit error."},
    {273, u"msg037", u"Transfer roller error."},
    {274, u"msg038", u"Feed roller error."},
    {275, u"msg039", u"MFP memory full."},
    {276, u"msg040", u"Store job fail."},
    {277, u"msg041", u"Store job name change to"},
    {278, u"msg042", u"Tray 2 Open."},
    {279, u"msg043", u"Tray 2 paper empty."},
    {280, u"msg045", u"Please make the printed side face up."},
    {281, u"msg046", u"Please make the printed side face up."},
    {282, u"msg047", u"MFP Paper Mismatch."},
    {283, u"msg048", u"Paper jam."},
    {65535, u"msg044", u"Unknow error."},
};

// The lower pictures' records (1 and 3) sort below the upper ones.
LONG SortY(const StatusEntry& e) { return e.picture == 1 || e.picture == 3 ? e.y + 180 : e.y; }

// Selection sort by y': among equal values the last found (takeLast) or
// the first found is taken.
void SortByY(int* order, int n, bool takeLast) {
  for (int i = 0; i < n; ++i) {
    int best = i;
    for (int j = i + 1; j < n; ++j) {
      // With takeLast, three equal values A, B, C come out as C, A, B: the first pass swaps A with
      // C, the second swaps B with A. Equal records are therefore not simply reversed.
      LONG y = SortY(StatusPositionTable[order[j]]), b = SortY(StatusPositionTable[order[best]]);
      if (y < b || (takeLast && y == b)) best = j;
    }
    int t = order[i];
    order[i] = order[best];
    order[best] = t;
  }
}

// When the dialog itself is passed as the control, the result is its outer rectangle in client
// coordinates, so borders and title bar make left and top zero or negative.
RECT ClientRectOf(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(dialog, &a);
  ScreenToClient(dialog, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

// A picture: its square filled with the surface's colour at (1, 1), the
// mask ANDed in, the image XORed on.
void DrawPicture(HDC dc, int x, int y, int image, int mask) {
  HBITMAP picture = LoadBitmapW(SM_Module(), MAKEINTRESOURCEW(static_cast<WORD>(image)));
  HBITMAP cutout = LoadBitmapW(SM_Module(), MAKEINTRESOURCEW(static_cast<WORD>(mask)));
  HBRUSH ground = CreateSolidBrush(GetPixel(dc, 1, 1));
  RECT square{x, y, x + SM_PICTURE_SIZE, y + SM_PICTURE_SIZE};
  FillRect(dc, &square, ground);
  DeleteObject(ground);
  HDC source = CreateCompatibleDC(dc);
  // The AND must come first: it blackens the figure and keeps the ground where the mask is white.
  // The XOR then puts the image's colours on the black and changes nothing where the image is
  // black. A bitmap that didn't load is skipped.
  for (auto [bitmap, rop] : {std::pair{cutout, SRCAND}, std::pair{picture, SRCINVERT}}) {
    BITMAP size{};
    if (!bitmap || !GetObjectW(bitmap, sizeof size, &size)) continue;
    HGDIOBJ before = SelectObject(source, bitmap);
    StretchBlt(dc, x, y, SM_PICTURE_SIZE, SM_PICTURE_SIZE, source, 0, 0, size.bmWidth, size.bmHeight, rop);
    SelectObject(source, before);
  }
  DeleteDC(source);
  if (picture) DeleteObject(picture);
  if (cutout) DeleteObject(cutout);
}

// The logo at the place of its picture control.
void DrawLogo(HWND dialog, HDC dc) {
  HWND control = GetDlgItem(dialog, IDB_LOGO);
  HBITMAP logo = LoadBitmapW(SM_Module(), MAKEINTRESOURCEW(IDB_LOGO));
  BITMAP size{};
  if (control && logo && GetObjectW(logo, sizeof size, &size)) {
    // The control gives only the place; the size comes from the bitmap, which is copied unscaled.
    RECT r = ClientRectOf(dialog, control);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ before = SelectObject(source, logo);
    BitBlt(dc, r.left, r.top, size.bmWidth, size.bmHeight, source, 0, 0, SRCCOPY);
    SelectObject(source, before);
    DeleteDC(source);
  }
  if (logo) DeleteObject(logo);
}

}  // namespace

void SM_StatusMessage(LONG code, LPWSTR out, DWORD cch) {
  if (!out || cch == 0) return;
  out[0] = 0;
  for (const MessageText& m : kMessages) {
    if (m.code != code) continue;
    WCHAR text[256];
    // The table's text is the default, so a missing file or key still gives a message. An entry
    // longer than 255 characters is cut.
    GetPrivateProfileStringW(u"string", m.key, m.text, text, 256, u"smen.ini");
    if (code == 277) {
      StringCchPrintfW(out, cch, u"%s %s.", text, g_SMStatus.StoreName);
    } else {
      StringCchCopyW(out, cch, text);
    }
    return;
  }
}

// Fills order with indices into StatusPositionTable, left column first, and returns their count.
// The array needs room for SM_STATUS_FIELDS entries; once that many shown records are found, later
// ones in the table are left out.
int SM_SortXYCoordinate(int* order) {
  int n = 0;
  for (int i = 0; i < SM_STATUS_CODES && n < SM_STATUS_FIELDS; ++i) {
    if (StatusPositionTable[i].shown) order[n++] = i;
  }
  // By x, stable.
  for (int i = 1; i < n; ++i) {
    int key = order[i], j = i;
    for (; j > 0 && StatusPositionTable[order[j - 1]].x > StatusPositionTable[key].x; --j) order[j] = order[j - 1];
    order[j] = key;
  }
  // The smaller x values go to the left column, which takes the odd record: five records give k =
  // 3, so three left and two right. SM_DrawStatus computes the same k to find the split, so both
  // must change together.
  int k = (n + 1) / 2;
  SortByY(order, k, true);
  SortByY(order + k, n - k, false);
  return n;
}

void SM_DrawStatus(HWND dialog) {
  HDC dc = GetDC(dialog);
  if (!dc) return;
  RECT client{};
  GetClientRect(dialog, &client);
  // Each half of the client area holds one picture in its middle. With a client of 400 by 400 and
  // a picture size of 150, a would be 125, h 200 and c 25, so the pictures would start at y 25 and
  // 225.
  int a = (client.right - SM_PICTURE_SIZE) / 2;
  int h = client.bottom / 2;
  int c = (h - SM_PICTURE_SIZE) / 2;
  int upper = c, lower = h + c;

  RECT frame = ClientRectOf(dialog, dialog);
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  HPEN facePen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
  HGDIOBJ oldBrush = SelectObject(dc, face);
  HGDIOBJ oldPen = SelectObject(dc, facePen);
  // Pen and brush both have the dialog's face colour, so this wipes the lines and markers left by
  // an earlier draw.
  Rectangle(dc, frame.left + 20, frame.top + 45, frame.right - 20, frame.bottom - 80);

  DrawPicture(dc, a, upper, IDB_UPPER, IDB_UPPER_MASK);
  DrawPicture(dc, a, lower, IDB_LOWER, IDB_LOWER_MASK);
  int order[SM_STATUS_FIELDS];
  int n = SM_SortXYCoordinate(order);
  // One shown record with picture 1 is enough to swap the lower picture. DrawPicture fills the
  // square again first, so nothing of the picture beneath shows through.
  for (int i = 0; i < n; ++i) {
    if (StatusPositionTable[order[i]].picture == 1) {
      DrawPicture(dc, a, lower, IDB_LOWER_ALT, IDB_LOWER_MASK);
      break;
    }
  }
  DrawLogo(dialog, dc);

  HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  HBRUSH blueBrush = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(dc, blue);
  SelectObject(dc, blueBrush);
  for (int f = 0; f < SM_STATUS_FIELDS; ++f) SetDlgItemTextW(dialog, IDC_FIELD_FIRST + f, u"");
  int k = (n + 1) / 2;
  for (int i = 0; i < n; ++i) {
    const StatusEntry& e = StatusPositionTable[order[i]];
    bool left = i < k;
    // The right column starts at IDC_FIELD_FIRST + 6, as SM_RegisterStatusResources numbers it, so
    // a column holds at most six records.
    int id = left ? IDC_FIELD_FIRST + i : IDC_FIELD_FIRST + 6 + (i - k);
    HWND field = GetDlgItem(dialog, id);
    RECT r = ClientRectOf(dialog, field);
    Rectangle(dc, r.left - 2, r.top - 2, r.right + 2, r.bottom + 2);
    // The field paints its own ground inside the blue frame.
    FillRect(dc, &r, face);
    WCHAR text[520];
    SM_StatusMessage(e.code, text, 520);
    SetDlgItemTextW(dialog, id, text);
    POINT start{left ? r.right + 2 : r.left - 2, (r.top + r.bottom) / 2};
    // A record at 0, 0 has no spot on the pictures and shows only its text.
    if (e.x > 0 && e.y > 0) {
      int d = e.picture == 1 || e.picture == 3 ? lower : upper;
      int X = left ? a : a + SM_PICTURE_SIZE;
      MoveToEx(dc, start.x, start.y, nullptr);
      // The line runs from the field to the near edge of the picture, then level to the spot. The
      // 4 is half the marker's 8 pixels, so it ends in the circle's centre.
      LineTo(dc, X, d + e.y + 4);
      LineTo(dc, a + e.x + 4, d + e.y + 4);
      RoundRect(dc, a + e.x, d + e.y, a + e.x + 8, d + e.y + 8, 8, 8);
    }
  }
  // The context's own brush and pen go back first, because a GDI object must not be deleted while
  // it is selected.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(blue);
  DeleteObject(blueBrush);
  DeleteObject(face);
  DeleteObject(facePen);
  ReleaseDC(dialog, dc);
}

int SM_RegisterStatusResources(const char* pictureDir) {
  using plat::ControlKind;
  std::vector<plat::ControlResource> controls;
  // Six fields a column, two lines each; the pictures stand between.
  for (int i = 0; i < 6; ++i) {
    int y = 43 + i * 48;
    controls.push_back({IDC_FIELD_FIRST + i, ControlKind::kStatic, u"", 20, y, 93, 25});
    controls.push_back({IDC_FIELD_FIRST + 6 + i, ControlKind::kStatic, u"", 260, y, 93, 25});
  }
  controls.push_back({IDC_GROUP, ControlKind::kGroupBox, u"Status Message", 8, 7, 357, 332});
  controls.push_back({IDC_DELETE, ControlKind::kButton, u"Delete", 240, 345, 56, 17});
  controls.push_back({IDC_CONTINUE, ControlKind::kButton, u"Continue", 304, 345, 56, 17, plat::kHidden});
  controls.push_back({IDB_LOGO, ControlKind::kPicture, u"", 10, 348, 53, 12});
  plat::RegisterDialogs(SM_Module(), {{IDD_STATUS, u"MFP Status Monitor", 373, 369, u"Sans", 8, controls}});

  std::vector<std::pair<int, std::string>> pictures;
  int found = 0;
  for (int number : {IDB_LOGO, IDB_UPPER, IDB_UPPER_MASK, IDB_LOWER, IDB_LOWER_MASK, IDB_LOWER_ALT}) {
    std::string path = std::string(pictureDir ? pictureDir : "") + "/" + std::to_string(number) + ".png";
    struct stat st{};
    // A missing file is still registered and only turns the result to 0. The numbers are the ids
    // that DrawPicture and DrawLogo load by, so file names and ids must stay matched.
    if (stat(path.c_str(), &st) == 0) ++found;
    pictures.emplace_back(number, path);
  }
  plat::RegisterBitmaps(SM_Module(), pictures);
  return found == static_cast<int>(pictures.size()) ? 1 : 0;
}
