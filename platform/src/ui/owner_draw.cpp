// Pictures of windows: each owner-drawn control keeps a colour picture of
// its size that its dialog draws into on WM_DRAWITEM, and a dialog drawn on
// through GetDC keeps one of its client area; a backend shows them.
#include <plat/bitmap_resource.h>

#include "ui_internal.h"

namespace plat::ui {
namespace {

// The window's picture at its client size, made (in the button face
// colour) or made again when the size changed; false for no size.
bool EnsurePicture(Window& w) {
  int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
  BITMAP size{};
  if (w.picture && GetObjectW(w.picture, sizeof size, &size) && (size.bmWidth != width || size.bmHeight != height)) {
    DeleteDC(w.pictureDc);
    DeleteObject(w.picture);
    w.pictureDc = nullptr;
    w.picture = nullptr;
  }
  if (w.picture) return true;
  w.picture = CreateCompatibleBitmap(nullptr, width, height);
  if (!w.picture) return false;
  w.pictureDc = CreateCompatibleDC(nullptr);
  SelectObject(w.pictureDc, w.picture);
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  RECT all{0, 0, width, height};
  FillRect(w.pictureDc, &all, face);
  DeleteObject(face);
  return true;
}

void Draw(Window& control) {
  control.drawDue = false;
  if (!EnsurePicture(control)) return;  // no size: nothing to draw
  int width = control.rect.right - control.rect.left, height = control.rect.bottom - control.rect.top;
  bool button = control.control == ControlKind::kButton || control.control == ControlKind::kDefaultButton;
  DRAWITEMSTRUCT item{button ? ODT_BUTTON : ODT_STATIC,
                      static_cast<UINT>(control.id),
                      0,
                      ODA_DRAWENTIRE,
                      0,
                      control.handle,
                      control.pictureDc,
                      RECT{0, 0, width, height},
                      0};
  SendMessageW(control.parent, WM_DRAWITEM, static_cast<WPARAM>(control.id), reinterpret_cast<LPARAM>(&item));
}

void DrawWithin(HWND window) {
  Window* w = Find(window);
  if (!w || !w->visible) return;
  for (HWND child : std::vector<HWND>(w->children)) {
    Window* c = Find(child);
    if (!c) continue;
    if (c->kind != WindowKind::kControl) DrawWithin(child);
    else if (c->drawDue && c->visible) Draw(*c);
  }
}

}  // namespace

void DrawDueControls() {
  for (HWND top : TopWindowsOfThisThread()) DrawWithin(top);
}

HDC WindowDc(HWND window) {
  Window* w = Find(window);
  return w && EnsurePicture(*w) ? w->pictureDc : nullptr;
}

bool SavePicture(HWND control, const std::string& path) {
  Window* w = Find(control);
  return w && w->picture && SaveBitmapPng(w->picture, path);
}

}  // namespace plat::ui

HDC GetDC(HWND window) { return plat::ui::WindowDc(window); }

int ReleaseDC(HWND window, HDC dc) {
  plat::ui::Window* w = plat::ui::Find(window);
  return w && dc && w->pictureDc == dc ? 1 : 0;  // the picture stays with its window
}

BOOL UpdateWindow(HWND window) {
  if (!IsWindow(window)) return FALSE;
  plat::ui::DrawDueControls();
  return TRUE;
}
