// Owner-drawn controls: each keeps a colour picture of its size that its
// dialog draws into on WM_DRAWITEM; a backend shows the picture.
#include <plat/bitmap_resource.h>

#include "ui_internal.h"

namespace plat::ui {
namespace {

void Draw(Window& control) {
  control.drawDue = false;
  int width = control.rect.right - control.rect.left, height = control.rect.bottom - control.rect.top;
  BITMAP size{};
  if (control.picture && GetObjectW(control.picture, sizeof size, &size) &&
      (size.bmWidth != width || size.bmHeight != height)) {
    DeleteDC(control.pictureDc);
    DeleteObject(control.picture);
    control.pictureDc = nullptr;
    control.picture = nullptr;
  }
  if (!control.picture) {
    control.picture = CreateCompatibleBitmap(nullptr, width, height);
    if (!control.picture) return;  // no size: nothing to draw
    control.pictureDc = CreateCompatibleDC(nullptr);
    SelectObject(control.pictureDc, control.picture);
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    RECT all{0, 0, width, height};
    FillRect(control.pictureDc, &all, face);
    DeleteObject(face);
  }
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

bool SavePicture(HWND control, const std::string& path) {
  Window* w = Find(control);
  return w && w->picture && SaveBitmapPng(w->picture, path);
}

}  // namespace plat::ui

BOOL UpdateWindow(HWND window) {
  if (!IsWindow(window)) return FALSE;
  plat::ui::DrawDueControls();
  return TRUE;
}
