// Dialogs as data: the resource record a module registers for each of its
// dialogs, found again by number when a dialog or a property sheet page is
// made. Positions and sizes are dialog units of the dialog's font.
#pragma once

#include <string>
#include <vector>

#include <win/winuser.h>

namespace plat {

enum class ControlKind {
  kStatic,         // static text
  kPicture,        // static picture (drawn by its owner when kOwnerDraw)
  kGroupBox,
  kButton,         // push button
  kDefaultButton,  // push button answering Enter
  kCheckBox,       // ticks itself when clicked
  kRadioButton,    // checks itself and clears the others of its group
  kEdit,
  kComboList,      // drop-down list (no typing)
  kListBox,
  kUpDown,         // arrows bound to the edit field before them (its buddy)
  kTrackBar,
};

// Style bits of a control.
inline constexpr unsigned kHidden = 0x01;
inline constexpr unsigned kDisabled = 0x02;
inline constexpr unsigned kReadOnly = 0x04;
inline constexpr unsigned kPassword = 0x08;
inline constexpr unsigned kOwnerDraw = 0x10;
inline constexpr unsigned kGroupStart = 0x20;  // first of a radio group; also ends the one before
inline constexpr unsigned kNumber = 0x40;      // edit field taking digits only
inline constexpr unsigned kBuddyInt = 0x80;    // up-down arrows writing their position into the buddy

struct ControlResource {
  int id;
  ControlKind kind;
  std::u16string text;
  int x, y, width, height;  // dialog units
  unsigned style = 0;
};

struct DialogResource {
  int id;
  std::u16string caption;
  int width, height;  // dialog units
  std::u16string font = u"Sans";
  int fontSize = 8;  // points
  std::vector<ControlResource> controls;
  bool hidden = false;  // a modeless dialog not shown at creation
};

// Makes `dialogs` the dialog resources of `module` (replacing earlier ones
// of the same number). The records are copied.
void RegisterDialogs(HINSTANCE module, const std::vector<DialogResource>& dialogs);
// The resource of that number, or null.
const DialogResource* FindDialog(HINSTANCE module, int id);

// Pixels of dialog units for a dialog's font (average character width / 4,
// height / 8).
POINT DialogUnitsToPixels(const DialogResource& dialog, int x, int y);

}  // namespace plat
