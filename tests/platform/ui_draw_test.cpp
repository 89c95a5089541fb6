// Owner-drawn controls without a display: the dialog draws on WM_DRAWITEM
// with the module's pictures (masked and scaled), lines, rectangles and
// text, and the control's picture is written as PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <plat/bitmap_resource.h>
#include <plat/dialog_resource.h>
#include <plat/ui.h>

#include "test_root.h"

namespace {

using plat::ControlKind;
namespace ui = plat::ui;

// Whatever display the tests run beside, these dialogs run headless.
const int headless = setenv("QUORLEN_UI", "headless", 1);

// Its address alone serves as the module handle for the pictures and dialogs registered here.
int module_anchor;
HINSTANCE Module() { return &module_anchor; }

constexpr int kPicture = 11, kRedraw = 40, kHiddenPicture = 12;
constexpr COLORREF kFace = RGB(240, 240, 240);
constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);
// Counts the WM_DRAWITEM messages, so a test can tell when drawing took place and how often.
int draws = 0;

// A picture of our own, 20 x 10: the left half red on black (image) and
// black on white (its mask).
std::string SavePicture(const std::string& name, COLORREF left, COLORREF right) {
  // A bitmap is painted through a memory context, saved as PNG and then dropped. The returned path
  // is what gets registered as the module's picture.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 20, 10);
  SelectObject(dc, bitmap);
  // Right and bottom edges are not part of a rectangle, so the halves cover columns 0 to 9 and 10
  // to 19 without overlap.
  for (auto [rect, colour] : {std::pair{RECT{0, 0, 10, 10}, left}, std::pair{RECT{10, 0, 20, 10}, right}}) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
  }
  std::string path = testroot::Root() + "/" + name;
  EXPECT_TRUE(plat::SaveBitmapPng(bitmap, path));
  // The context goes first, because a bitmap must not be deleted while it is selected into one.
  DeleteDC(dc);
  DeleteObject(bitmap);
  return path;
}

INT_PTR DrawingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
      // Invalidating only marks the control as due. The drawing follows once the message loop has
      // nothing else to do.
      if (LOWORD(static_cast<DWORD>(wParam)) == kRedraw) InvalidateRect(GetDlgItem(dialog, kPicture), nullptr, TRUE);
      if (LOWORD(static_cast<DWORD>(wParam)) == IDOK) EndDialog(dialog, IDOK);
      return TRUE;
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      EXPECT_EQ(item->CtlID, static_cast<UINT>(kPicture));
      ++draws;
      HDC dc = item->hDC;
      // A bitmap can be copied only from a context it is selected into, so this one holds first
      // the mask and then the image.
      HDC source = CreateCompatibleDC(dc);
      HBITMAP image = LoadBitmapW(Module(), MAKEINTRESOURCEW(1000));
      HBITMAP mask = LoadBitmapW(Module(), MAKEINTRESOURCEW(1001));
      BITMAP size{};
      EXPECT_EQ(GetObjectW(image, sizeof size, &size), static_cast<int>(sizeof size));
      // The picture twice its size: the mask ANDed, the image XORed on.
      HGDIOBJ before = SelectObject(source, mask);
      // Where the mask is black the AND clears the target to black, and where it is white the
      // background stays. The XOR then puts red onto the cleared left half, while the image's
      // black right half changes nothing.
      StretchBlt(dc, 0, 0, 2 * size.bmWidth, 2 * size.bmHeight, source, 0, 0, size.bmWidth, size.bmHeight, SRCAND);
      SelectObject(source, image);
      StretchBlt(dc, 0, 0, 2 * size.bmWidth, 2 * size.bmHeight, source, 0, 0, size.bmWidth, size.bmHeight, SRCINVERT);
      // The first object goes back in so that neither bitmap is selected when it is deleted.
      SelectObject(source, before);
      DeleteObject(image);
      DeleteObject(mask);
      DeleteDC(source);
      HPEN blue = CreatePen(PS_SOLID, 1, kBlue);
      HGDIOBJ oldPen = SelectObject(dc, blue);
      MoveToEx(dc, 0, 24, nullptr);
      LineTo(dc, 60, 24);
      SelectObject(dc, GetStockObject(BLACK_PEN));
      // Without a hollow brush the rectangle would fill its inside; the pixel at 50,10 is checked
      // for this.
      HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
      // The outline runs from 42,2 to 57,17, because the right and bottom edges given lie outside
      // it.
      Rectangle(dc, 42, 2, 58, 18);
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      DeleteObject(blue);
      LOGFONTW font{};
      // A negative height asks for the size of the characters themselves, not of the line cell
      // around them.
      font.lfHeight = -14;
      font.lfWeight = FW_BOLD;
      std::u16string face = u"DejaVu Sans";
      // copy adds no terminator; the zeroed structure supplies it.
      face.copy(font.lfFaceName, face.size());
      HFONT text = CreateFontIndirectW(&font);
      HGDIOBJ oldFont = SelectObject(dc, text);
      SetTextColor(dc, kRed);
      // Keeps the text from painting a box in the background colour behind its letters.
      SetBkMode(dc, TRANSPARENT);
      TextOutW(dc, 40, 28, u"Hi", 2);
      SelectObject(dc, oldFont);
      DeleteObject(text);
      return TRUE;
    }
  }
  return FALSE;
}

TEST(UiDrawTest, OwnerDrawnPicturesAreDrawnWhenDueAndWrittenAsPng) {
  plat::RegisterBitmaps(Module(), {{1000, SavePicture("image.png", kRed, 0)},
                                   {1001, SavePicture("mask.png", 0, RGB(255, 255, 255))}});
  // 60 x 32 dialog units of an 8-point face: 90 x 52 pixels.
  plat::RegisterDialogs(Module(), {{400, u"Pictures", 120, 80, u"Sans", 8,
                                    {{kPicture, ControlKind::kPicture, u"", 0, 0, 60, 32, plat::kOwnerDraw},
                                     {kHiddenPicture, ControlKind::kPicture, u"", 0, 40, 20, 10, plat::kOwnerDraw | plat::kHidden},
                                     {kRedraw, ControlKind::kButton, u"Redraw", 70, 0, 40, 14},
                                     {IDOK, ControlKind::kDefaultButton, u"OK", 70, 20, 40, 14}}}});
  std::string saved = testroot::Root() + "/picture.png";
  HWND dialog = CreateDialogParamW(Module(), MAKEINTRESOURCEW(400), nullptr, DrawingProc, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(ui::SavePicture(GetDlgItem(dialog, kPicture), saved));  // not drawn before the loop waits
  // Draws at once without a message loop, which makes this the first of the three draws counted
  // below.
  EXPECT_TRUE(UpdateWindow(dialog));
  EXPECT_EQ(draws, 1);
  ui::Script({ui::Click(kRedraw), ui::Click(kRedraw)});
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  EXPECT_EQ(draws, 3);  // once more for each invalidation; the hidden one never
  ASSERT_TRUE(ui::SavePicture(GetDlgItem(dialog, kPicture), saved));
  // A hidden control is never drawn and a button has no owner-drawn picture, so there is nothing
  // to save for either.
  EXPECT_FALSE(ui::SavePicture(GetDlgItem(dialog, kHiddenPicture), saved + ".hidden"));
  EXPECT_FALSE(ui::SavePicture(GetDlgItem(dialog, kRedraw), saved + ".button"));

  // Read the PNG back as a picture of the module.
  plat::RegisterBitmaps(Module(), {{1002, saved}});
  HBITMAP back = LoadBitmapW(Module(), MAKEINTRESOURCEW(1002));
  ASSERT_NE(back, nullptr);
  BITMAP size{};
  GetObjectW(back, sizeof size, &size);
  // 60 x 3/2 = 90 across and 32 x 13/8 = 52 down.
  EXPECT_EQ(size.bmWidth, 90);
  EXPECT_EQ(size.bmHeight, 52);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, back);
  struct Pixel {
    int x, y;
    COLORREF expected;
    const char* why;
  };
  // Most points come in pairs on the two sides of an edge, so that a shift by one pixel shows. The
  // scaled red half, for example, ends at column 19 and the background starts at column 20.
  for (const Pixel& p : {Pixel{0, 0, kRed, "the masked picture"}, Pixel{19, 19, kRed, "scaled twice: 20 x 20"},
                         Pixel{20, 5, kFace, "where the mask keeps the background"},
                         Pixel{39, 19, kFace, "the picture's right half"}, Pixel{30, 24, kBlue, "the line"},
                         Pixel{59, 24, kBlue, "the line's last pixel"},
                         Pixel{60, 24, kFace, "the line's end point is not drawn"},
                         Pixel{42, 2, RGB(0, 0, 0), "the rectangle's corner"}, Pixel{57, 17, RGB(0, 0, 0), "its far corner"},
                         Pixel{58, 18, kFace, "right and bottom are outside"}, Pixel{50, 10, kFace, "a hollow brush"},
                         Pixel{89, 51, kFace, "the control's face colour"}}) {
    EXPECT_EQ(GetPixel(dc, p.x, p.y), p.expected) << p.why << " at " << p.x << "," << p.y;
  }
  int ink = 0;
  // This area starts below and to the right of the red picture, so the red pixels in it can only
  // come from the text.
  for (int y = 28; y < 52; ++y) {
    for (int x = 40; x < 90; ++x) ink += GetPixel(dc, x, y) == kRed;
  }
  // The count is held between loose bounds because the exact shape of the letters depends on the
  // font.
  EXPECT_GT(ink, 20) << "the text";
  EXPECT_LT(ink, 400);
  DeleteDC(dc);
  DeleteObject(back);
  EXPECT_EQ(LoadBitmapW(Module(), MAKEINTRESOURCEW(1003)), nullptr);
  DestroyWindow(dialog);
}

TEST(UiDrawTest, ADialogIsDrawnOnThroughItsContext) {
  plat::RegisterDialogs(Module(), {{401, u"Status", 40, 32, u"Sans", 8, {}}});  // 60 x 52 pixels
  HWND dialog = CreateDialogParamW(Module(), MAKEINTRESOURCEW(401), nullptr, DrawingProc, 0);
  ASSERT_NE(dialog, nullptr);
  HDC dc = GetDC(dialog);
  ASSERT_NE(dc, nullptr);
  // The context starts out filled with the face colour, before anything has been drawn.
  EXPECT_EQ(GetPixel(dc, 1, 1), kFace);
  HPEN blue = CreatePen(PS_SOLID, 1, kBlue);
  HBRUSH fill = CreateSolidBrush(kBlue);
  SelectObject(dc, blue);
  SelectObject(dc, fill);
  // Corner ellipses of 8 x 8 on a box of the same size make a disc, so the middle is filled while
  // the corner at 10,10 keeps the background.
  RoundRect(dc, 10, 10, 18, 18, 8, 8);  // the status monitor's marker
  MoveToEx(dc, 0, 40, nullptr);
  LineTo(dc, 0, 50);
  EXPECT_EQ(ReleaseDC(dialog, dc), 1);
  // A context is released only for the window it belongs to; for another the answer is 0.
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
  EXPECT_EQ(GetDC(dialog), dc);  // the same picture, still drawn on
  std::string saved = testroot::Root() + "/dialog.png";
  ASSERT_TRUE(ui::SavePicture(dialog, saved));
  plat::RegisterBitmaps(Module(), {{1004, saved}});
  HBITMAP back = LoadBitmapW(Module(), MAKEINTRESOURCEW(1004));
  HDC check = CreateCompatibleDC(nullptr);
  // The picture is read back from the saved PNG, so the checks cover both the drawing and the
  // file.
  SelectObject(check, back);
  EXPECT_EQ(GetPixel(check, 14, 14), kBlue);  // inside the marker
  EXPECT_EQ(GetPixel(check, 10, 10), kFace);  // its rounded corner
  EXPECT_EQ(GetPixel(check, 0, 45), kBlue);
  EXPECT_EQ(GetPixel(check, 59, 51), kFace);
  DeleteDC(check);
  DeleteObject(back);
  DeleteObject(blue);
  DeleteObject(fill);
  DestroyWindow(dialog);
}

TEST(UiDrawTest, RasterOperationsCombineColours) {
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  HBITMAP src = CreateCompatibleBitmap(a, 1, 1), dst = CreateCompatibleBitmap(b, 1, 1);
  SelectObject(a, src);
  SelectObject(b, dst);
  // Fills the single pixel of a context's bitmap with one colour.
  auto paint = [](HDC dc, COLORREF c) {
    HBRUSH brush = CreateSolidBrush(c);
    RECT r{0, 0, 1, 1};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  };
  struct Case {
    DWORD rop;
    COLORREF result;
  };
  // Source 0x0F00F0 (as RGB), destination 0x3C3C3C.
  for (const Case& c : {Case{SRCCOPY, RGB(0x0F, 0x00, 0xF0)}, Case{SRCAND, RGB(0x0C, 0x00, 0x30)},
                        Case{SRCPAINT, RGB(0x3F, 0x3C, 0xFC)}, Case{SRCINVERT, RGB(0x33, 0x3C, 0xCC)},
                        Case{NOTSRCCOPY, RGB(0xF0, 0xFF, 0x0F)}}) {
    // Both pixels are painted anew for each case, because the copy before has overwritten the
    // destination. For SRCAND, 0F and 3C give 0C, 00 and 3C give 00, and F0 and 3C give 30.
    paint(a, RGB(0x0F, 0x00, 0xF0));
    paint(b, RGB(0x3C, 0x3C, 0x3C));
    ASSERT_TRUE(BitBlt(b, 0, 0, 1, 1, a, 0, 0, c.rop));
    EXPECT_EQ(GetPixel(b, 0, 0), c.result) << std::hex << c.rop;
  }
  EXPECT_FALSE(BitBlt(b, 0, 0, 1, 1, a, 0, 0, 0x00AA0029));  // an operation with no meaning here
  // A copy of zero width is refused, even with a valid operation.
  EXPECT_FALSE(BitBlt(b, 0, 0, 0, 1, a, 0, 0, SRCCOPY));
  // The bitmap is one pixel wide, so column 1 already lies outside it.
  EXPECT_EQ(GetPixel(b, 1, 0), CLR_INVALID);
  DeleteDC(a);
  DeleteDC(b);
  DeleteObject(src);
  DeleteObject(dst);
}

}  // namespace
