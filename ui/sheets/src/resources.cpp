// The library's resources: the dialogs of its pages (dialog units of an
// 8-point face) and its pictures, the PNG files the build draws into the
// folder "setui-pictures" beside the library.
#include <dlfcn.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include <plat/bitmap_resource.h>
#include <plat/dialog_resource.h>

#include <sheets/job_pages.h>
#include <sheets/pages.h>

namespace {

using plat::ControlKind;
using plat::ControlResource;

// Describes the dialogs as lists of controls and hands them, with the picture files found on disk,
// to the platform layer under the library's module handle. One function builds each dialog, and
// the document pages end their list with the same right column of pictures. UI_RegisterResources
// gathers these dialogs and the ones built elsewhere, and does so once per process. It has to run
// before a sheet adds its pages, which refer to the dialogs by number.
constexpr unsigned kOwnerPicture = plat::kOwnerDraw;

// The pictures every document page shows, in its right column.
void CommonPictures(std::vector<ControlResource>& c) {
  // The figures are left, top, width and height. The column spans 182 to 262 of a page 270 wide,
  // so a page's own controls have to end before 182.
  c.push_back({IDC_PREVIEW, ControlKind::kPicture, u"", 182, 8, 80, 72, kOwnerPicture});
  c.push_back({IDC_PAPER_TEXT, ControlKind::kPicture, u"", 182, 82, 80, 10, kOwnerPicture});
  // Three icons of 24 with gaps of 4 fill the same width as the preview: 182 to 206, 210 to 234
  // and 238 to 262.
  c.push_back({IDC_ICON_AUTHENTICATION, ControlKind::kPicture, u"", 182, 96, 24, 30, kOwnerPicture});
  c.push_back({IDC_ICON_STORAGE, ControlKind::kPicture, u"", 210, 96, 24, 30, kOwnerPicture});
  c.push_back({IDC_ICON_DUPLEX, ControlKind::kPicture, u"", 238, 96, 24, 30, kOwnerPicture});
  c.push_back({IDC_PAGE_LOGO, ControlKind::kPicture, u"", 182, 200, 80, 16, kOwnerPicture});
}

// The left column of the Basic page ends at 156, clear of the pictures.
plat::DialogResource Basic() {
  // Each kGroupStart opens a new set of radio buttons, here orientation, output order and
  // resolution. Without the flag the sets would run together and choosing 1200DPI would clear
  // Landscape. An arrow control starts where its edit field ends, as with the copies at 46 + 28 =
  // 74.
  std::vector<ControlResource> c = {
      {IDC_ORIENTATION_GROUP, ControlKind::kGroupBox, u"Orientation", 6, 4, 150, 26},
      {IDC_PORTRAIT, ControlKind::kRadioButton, u"Portrait", 14, 15, 60, 10, plat::kGroupStart},
      {IDC_LANDSCAPE, ControlKind::kRadioButton, u"Landscape", 84, 15, 66, 10},
      {IDC_COPIES_GROUP, ControlKind::kGroupBox, u"Copies", 6, 34, 150, 58},
      {IDC_COPIES_LABEL, ControlKind::kStatic, u"Copies:", 14, 47, 30, 9},
      {IDC_COPIES, ControlKind::kEdit, u"1", 46, 45, 28, 12, plat::kNumber},
      {IDC_COPIES_ARROWS, ControlKind::kUpDown, u"", 74, 45, 10, 12, plat::kBuddyInt},
      {IDC_COLLATE, ControlKind::kCheckBox, u"Collate", 92, 46, 58, 10},
      {IDC_COPIES_PICTURE, ControlKind::kPicture, u"", 14, 60, 80, 28, kOwnerPicture},
      {IDC_REVERSE, ControlKind::kCheckBox, u"N to 1", 100, 72, 50, 10},
      {IDC_SORTING_GROUP, ControlKind::kStatic, u"Output:", 10, 98, 36, 9},
      {IDC_SORT_NORMAL, ControlKind::kRadioButton, u"Normal", 50, 97, 46, 10, plat::kGroupStart},
      {IDC_SORTING, ControlKind::kRadioButton, u"Sorting", 100, 97, 50, 10},
      {IDC_RESOLUTION_LABEL, ControlKind::kStatic, u"Resolution:", 10, 115, 44, 9},
      {IDC_600DPI, ControlKind::kRadioButton, u"600DPI", 56, 114, 44, 10, plat::kGroupStart},
      {IDC_1200DPI, ControlKind::kRadioButton, u"1200DPI", 102, 114, 50, 10},
      {IDC_IMAGE_GROUP, ControlKind::kGroupBox, u"Image", 6, 127, 150, 70},
      {IDC_QUALITY, ControlKind::kCheckBox, u"Quality Mode", 14, 138, 80, 10},
      {IDC_TEXT_AS_BLACK, ControlKind::kCheckBox, u"Text as black", 14, 152, 80, 10},
      {IDC_TONER_SAVE, ControlKind::kCheckBox, u"Toner Save", 14, 166, 60, 10},
      {IDC_INVERT, ControlKind::kCheckBox, u"Invert", 90, 166, 60, 10},
      {IDC_DENSITY_LABEL, ControlKind::kStatic, u"Density:", 14, 182, 32, 9},
      {IDC_DENSITY, ControlKind::kEdit, u"4", 48, 180, 18, 12, plat::kNumber},
      {IDC_DENSITY_ARROWS, ControlKind::kUpDown, u"", 66, 180, 10, 12, plat::kBuddyInt},
      {IDC_DENSITY_SCALE, ControlKind::kStatic, u"(1 light .. 7 dark)", 80, 182, 72, 9},
  };
  // Added last, so the page's own controls come first in the list.
  CommonPictures(c);
  // The size 270 by 222 is the same for all sheet pages in this file; a page that needs more room
  // must rearrange its controls rather than grow alone.
  return {DLG_BASIC, u"Basic", 270, 222, u"Sans", 8, std::move(c)};
}

// Serves ordinary printers and the long-paper model with one dialog. The second kind has no Basic
// page, so the settings it still needs are placed here as hidden controls.
plat::DialogResource Paper() {
  // The hidden controls reuse control numbers of the Basic page, some with another text:
  // IDC_SORT_NORMAL reads "Continue" here and "Normal" there. Code that handles such a number must
  // therefore know which dialog it is in. The width and length fields are in centimetres and lack
  // kNumber and kBuddyInt, so they are not limited to whole numbers as the density field is.
  std::vector<ControlResource> c = {
      {IDC_PAPER_LABEL, ControlKind::kStatic, u"Paper size:", 8, 8, 60, 9},
      {IDC_PAPER_LIST, ControlKind::kComboList, u"", 8, 19, 146, 14},
      {IDC_CUSTOM_GROUP, ControlKind::kGroupBox, u"User-defined size", 6, 36, 150, 46},
      {IDC_WIDTH_LABEL, ControlKind::kStatic, u"Width (cm):", 12, 49, 56, 9},
      {IDC_WIDTH, ControlKind::kEdit, u"", 70, 47, 54, 12},
      {IDC_WIDTH_ARROWS, ControlKind::kUpDown, u"", 124, 47, 10, 12},
      {IDC_LENGTH_LABEL, ControlKind::kStatic, u"Length (cm):", 12, 65, 56, 9},
      {IDC_LENGTH, ControlKind::kEdit, u"", 70, 63, 54, 12},
      {IDC_LENGTH_ARROWS, ControlKind::kUpDown, u"", 124, 63, 10, 12},
      {IDC_PAPER_ICON, ControlKind::kPicture, u"", 138, 52, 14, 22, kOwnerPicture},
      {IDC_TRAY_LABEL, ControlKind::kStatic, u"Paper source:", 8, 88, 60, 9},
      {IDC_TRAY_LIST, ControlKind::kComboList, u"", 8, 99, 146, 14},
      {IDC_MEDIA_LABEL, ControlKind::kStatic, u"Media type:", 8, 118, 60, 9},
      {IDC_MEDIA_LIST, ControlKind::kComboList, u"", 8, 129, 146, 14},
      {IDC_FIXED_PAPER, ControlKind::kCheckBox, u"Fixed paper size", 8, 148, 120, 10},
      // The long-paper model's own: density, collation, continuous or cut.
      {IDC_DENSITY_LABEL, ControlKind::kStatic, u"Density:", 8, 164, 32, 9, plat::kHidden},
      {IDC_DENSITY, ControlKind::kEdit, u"4", 42, 162, 18, 12, plat::kNumber | plat::kHidden},
      {IDC_DENSITY_ARROWS, ControlKind::kUpDown, u"", 60, 162, 10, 12, plat::kBuddyInt | plat::kHidden},
      {IDC_DENSITY_SCALE, ControlKind::kStatic, u"(1 light .. 7 dark)", 74, 164, 72, 9, plat::kHidden},
      {IDC_LONG_COLLATE, ControlKind::kStatic, u"Copies:", 8, 180, 32, 9, plat::kHidden},
      {IDC_COLLATE, ControlKind::kCheckBox, u"Collate", 42, 179, 50, 10, plat::kHidden},
      {IDC_COPIES_PICTURE, ControlKind::kPicture, u"", 92, 176, 62, 18, kOwnerPicture | plat::kHidden},
      {IDC_SORT_NORMAL, ControlKind::kRadioButton, u"Continue", 8, 198, 60, 10, plat::kGroupStart | plat::kHidden},
      {IDC_SORTING, ControlKind::kRadioButton, u"Cut", 72, 198, 50, 10, plat::kHidden},
  };
  CommonPictures(c);
  return {DLG_PAPER, u"Paper", 270, 222, u"Sans", 8, std::move(c)};
}

// The scaling box offers two ways that exclude each other, a ratio typed or dragged by the user
// and a fit to another paper.
plat::DialogResource Layout() {
  // IDC_SCALE_RATIO opens the radio set and IDC_FIT_TO_PAPER carries no kGroupStart, which keeps
  // the two in one set although other controls stand between them. The fit scale is read-only, so
  // the user sees the figure but cannot type one.
  std::vector<ControlResource> c = {
      {IDC_NUP_LABEL, ControlKind::kStatic, u"Pages per sheet:", 8, 8, 80, 9},
      {IDC_NUP_LIST, ControlKind::kComboList, u"", 8, 19, 146, 14},
      {IDC_BORDER_LABEL, ControlKind::kStatic, u"Border:", 8, 37, 80, 9},
      {IDC_BORDER_LIST, ControlKind::kComboList, u"", 8, 48, 146, 14},
      {IDC_STYLE_LABEL, ControlKind::kStatic, u"Page order:", 8, 66, 80, 9},
      {IDC_STYLE_LIST, ControlKind::kComboList, u"", 8, 77, 146, 14},
      {IDC_SCALE_GROUP, ControlKind::kGroupBox, u"Scaling", 6, 96, 150, 100},
      {IDC_SCALE_RATIO, ControlKind::kRadioButton, u"User Define Scale :", 14, 108, 92, 10, plat::kGroupStart},
      {IDC_SCALE_VALUE, ControlKind::kEdit, u"100", 108, 107, 32, 12, plat::kNumber},
      {IDC_SCALE_UNIT, ControlKind::kStatic, u"%", 142, 109, 10, 9},
      {IDC_SCALE_BAR, ControlKind::kTrackBar, u"", 14, 122, 136, 14},
      {IDC_FIT_TO_PAPER, ControlKind::kRadioButton, u"Fit to Paper :", 14, 142, 92, 10},
      {IDC_FIT_SCALE, ControlKind::kEdit, u"", 108, 141, 32, 12, plat::kReadOnly},
      {IDC_FIT_PAPER_LIST, ControlKind::kComboList, u"", 14, 156, 136, 14},
      {IDC_CENTER, ControlKind::kCheckBox, u"Center", 14, 178, 80, 10},
  };
  CommonPictures(c);
  return {DLG_LAYOUT, u"Layout", 270, 222, u"Sans", 8, std::move(c)};
}

// Text and image watermarks are two halves of one choice, each with its own list and its own row
// of buttons.
plat::DialogResource Watermarks() {
  // Only the first radio button has kGroupStart, so choosing Image clears Text. Of the image
  // buttons, New/Add and Edit start hidden and Remove is visible, while all three text buttons are
  // visible.
  std::vector<ControlResource> c = {
      {IDC_WM_GROUP, ControlKind::kGroupBox, u"Watermarks", 6, 4, 150, 196},
      {IDC_WM_TEXT, ControlKind::kRadioButton, u"Text", 14, 16, 60, 10, plat::kGroupStart},
      {IDC_WM_TEXT_LIST, ControlKind::kListBox, u"", 14, 28, 134, 50},
      {IDC_WM_TEXT_ADD, ControlKind::kButton, u"New/Add", 14, 80, 42, 14},
      {IDC_WM_TEXT_EDIT, ControlKind::kButton, u"Edit", 60, 80, 42, 14},
      {IDC_WM_TEXT_REMOVE, ControlKind::kButton, u"Remove", 106, 80, 42, 14},
      {IDC_WM_IMAGE, ControlKind::kRadioButton, u"Image", 14, 102, 60, 10},
      {IDC_WM_IMAGE_LIST, ControlKind::kListBox, u"", 14, 114, 134, 50},
      {IDC_WM_IMAGE_ADD, ControlKind::kButton, u"New/Add", 14, 166, 42, 14, plat::kHidden},
      {IDC_WM_IMAGE_EDIT, ControlKind::kButton, u"Edit", 60, 166, 42, 14, plat::kHidden},
      {IDC_WM_IMAGE_REMOVE, ControlKind::kButton, u"Remove", 106, 166, 42, 14},
      {IDC_WM_FIRST_PAGE, ControlKind::kCheckBox, u"First Page Only", 14, 186, 100, 10},
  };
  CommonPictures(c);
  return {DLG_WATERMARK, u"Watermarks", 270, 222, u"Sans", 8, std::move(c)};
}

// This dialog is no row of the page table, so it has its own size and brings its own OK and Cancel
// buttons, with OK as the default. It also goes without the common pictures.
plat::DialogResource WatermarkText() {
  return {DLG_WATERMARK_TEXT,
          u"Edit a Watermarks",
          220,
          164,
          u"Sans",
          8,
          {
              {IDC_WMD_NAME_LABEL, ControlKind::kStatic, u"Name:", 8, 10, 50, 9},
              {IDC_WMD_NAME, ControlKind::kEdit, u"", 62, 8, 150, 12},
              {IDC_WMD_TEXT_LABEL, ControlKind::kStatic, u"Text:", 8, 30, 50, 9},
              {IDC_WMD_TEXT, ControlKind::kEdit, u"", 62, 28, 150, 12},
              {IDC_WMD_FACE_LABEL, ControlKind::kStatic, u"Font:", 8, 50, 50, 9},
              {IDC_WMD_FACE, ControlKind::kComboList, u"", 62, 48, 150, 14},
              {IDC_WMD_STYLE_LABEL, ControlKind::kStatic, u"Style:", 8, 72, 50, 9},
              {IDC_WMD_STYLE, ControlKind::kComboList, u"", 62, 70, 70, 14},
              {IDC_WMD_PLACEMENT_LABEL, ControlKind::kStatic, u"Position:", 8, 94, 50, 9},
              {IDC_WMD_PLACEMENT, ControlKind::kComboList, u"", 62, 92, 70, 14},
              {IDC_WMD_SIZE_LABEL, ControlKind::kStatic, u"Size:", 140, 72, 30, 9},
              {IDC_WMD_SIZE, ControlKind::kEdit, u"", 172, 70, 30, 12, plat::kNumber},
              {IDC_WMD_SIZE_ARROWS, ControlKind::kUpDown, u"", 202, 70, 10, 12, plat::kBuddyInt},
              {IDC_WMD_ANGLE_LABEL, ControlKind::kStatic, u"Angle:", 140, 94, 30, 9},
              {IDC_WMD_ANGLE, ControlKind::kEdit, u"", 172, 92, 30, 12, plat::kNumber},
              {IDC_WMD_ANGLE_ARROWS, ControlKind::kUpDown, u"", 202, 92, 10, 12, plat::kBuddyInt},
              {IDC_WMD_SHADING_LABEL, ControlKind::kStatic, u"Shading:", 8, 116, 50, 9},
              {IDC_WMD_SHADING, ControlKind::kComboList, u"", 62, 114, 70, 14},
              {IDOK, ControlKind::kDefaultButton, u"OK", 110, 144, 50, 14},
              {IDCANCEL, ControlKind::kButton, u"Cancel", 164, 144, 50, 14},
          },
          false};
}

// The manual duplex choice is no control of the dialog: the mode is never
// offered.
plat::DialogResource Duplex() {
  // Two radio sets share this page. The first holds the two flips and the two booklet kinds; the
  // second, opened by the flag on IDC_BOOKLET_DIVIDE, tells how a booklet is split. Without that
  // second flag, choosing a split would clear the Booklet button. The group box runs from 4 to 220
  // of a page 222 high, so there is no room left below it.
  std::vector<ControlResource> c = {
      {IDC_DUPLEX_GROUP, ControlKind::kGroupBox, u"", 6, 4, 150, 216},
      {IDC_DUPLEX, ControlKind::kCheckBox, u"Duplex", 14, 14, 80, 10},
      {IDC_FLIP_HORIZONTAL, ControlKind::kRadioButton, u"Flip Horizontal", 24, 28, 120, 10, plat::kGroupStart},
      {IDC_FLIP_VERTICAL, ControlKind::kRadioButton, u"Flip Vertical", 24, 42, 120, 10},
      {IDC_BOOKLET, ControlKind::kRadioButton, u"Booklet", 24, 56, 120, 10},
      {IDC_BOOKLET_NO_REDUCTION, ControlKind::kRadioButton, u"Booklet (No Reduction)", 24, 70, 120, 10},
      {IDC_BOOKLET_LAYOUT_LABEL, ControlKind::kStatic, u"Booklet Layout", 14, 88, 72, 9},
      {IDC_BOOKLET_LAYOUT, ControlKind::kComboList, u"", 88, 86, 62, 14},
      {IDC_BOOKLET_LAYOUT_PICTURE, ControlKind::kPicture, u"", 14, 102, 136, 48, kOwnerPicture},
      {IDC_BOOKLET_DIVIDE, ControlKind::kRadioButton, u"Number of sheets to divide:", 14, 154, 136, 10,
       plat::kGroupStart},
      {IDC_BOOKLET_SHEETS, ControlKind::kEdit, u"1", 28, 166, 20, 12, plat::kNumber},
      {IDC_BOOKLET_SHEETS_ARROWS, ControlKind::kUpDown, u"", 48, 166, 10, 12, plat::kBuddyInt},
      {IDC_BOOKLET_ALL_AT_ONCE, ControlKind::kRadioButton, u"All Pages at Once", 14, 186, 136, 10},
      {IDC_BOOKLET_DIVIDE_PICTURE, ControlKind::kPicture, u"", 14, 198, 136, 20, kOwnerPicture},
  };
  CommonPictures(c);
  return {DLG_DUPLEX, u"Duplex", 270, 222, u"Sans", 8, std::move(c)};
}

// The only page of the printer sheet. It shows no print settings and leaves out the common
// pictures, so its controls may use the width that the document pages keep free, up to 244.
plat::DialogResource Device() {
  return {DLG_DEVICE,
          u"Device",
          270,
          222,
          u"Sans",
          8,
          {
              {IDC_COMPANY_LOGO, ControlKind::kPicture, u"", 8, 8, 100, 26, kOwnerPicture},
              {IDC_PRINTER_PHOTO, ControlKind::kPicture, u"", 60, 40, 130, 80, kOwnerPicture},
              {IDC_DRIVER_TEXT, ControlKind::kStatic, u"Printer Driver", 8, 128, 236, 10},
              {IDC_VERSION, ControlKind::kStatic, u"", 8, 142, 236, 10},
              {IDC_WEB_ADDRESS, ControlKind::kPicture, u"", 8, 156, 236, 10, kOwnerPicture},
              {IDC_NOTICE, ControlKind::kStatic,
               u"The computer renders every page for this printer. The printer's own settings are made on its "
               u"panel or its web page.",
               8, 174, 236, 30},
          },
          false};
}

// The folder of the pictures: beside the module, or in lib/ beside a
// program's bin/.
std::string PictureFolder() {
  Dl_info info{};
  // Asking for the address of this very function gives the file that holds this code, whether that
  // is a shared library or the program itself. If it cannot be told, the result is empty.
  if (!dladdr(reinterpret_cast<void*>(&PictureFolder), &info) || !info.dli_fname) return {};
  std::string file = info.dli_fname;
  // Cuts the file name off the path. A path without a slash, such as "tool", leaves nothing, and
  // the current folder is used instead.
  std::string dir = file.substr(0, file.rfind('/') == std::string::npos ? 0 : file.rfind('/'));
  if (dir.empty()) dir = ".";
  struct stat st{};
  // For /usr/bin/tool the candidates are /usr/bin/setui-pictures and then
  // /usr/bin/../lib/setui-pictures. The first that exists wins.
  for (const std::string& candidate : {dir + "/setui-pictures", dir + "/../lib/setui-pictures"}) {
    // The directory check passes over a plain file that happens to have the folder's name.
    if (stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return candidate;
  }
  return {};
}

}  // namespace

// CommonPictures is local to this file; this gives dialogs built elsewhere the same right column.
void UI_CommonPictures(std::vector<ControlResource>& controls) { CommonPictures(controls); }

// Every sheet calls this, but only the first call does the work. The mark is set before the work,
// so a picture folder that was not found is not looked for again in the same process.
void UI_RegisterResources() {
  static bool done = false;
  if (done) return;
  done = true;
  // UI_PropSheets puts the same handle into each page. It must be set before the first call, since
  // there is no second registration.
  auto module = static_cast<HINSTANCE>(UI_ProcessState().module);
  // Seven dialogs come from this file and four from the job pages and their neighbours. A dialog
  // added to the page table must be added here too, or its number has no template.
  plat::RegisterDialogs(module, {Basic(), Paper(), Layout(), Watermarks(), WatermarkText(), Duplex(), Device(),
                                 UI_StorageDialog(), UI_AuthenticationDialog(), UI_MoreDialog(), UI_JobBuildDialog()});
  std::string folder = PictureFolder();
  // The dialogs are registered by now, so a missing folder costs the pictures and not the sheet.
  if (folder.empty()) return;
  std::vector<std::pair<int, std::string>> pictures;
  struct stat st{};
  // Both ends of the range are included, and a file is named by its plain number, so picture 7
  // would be 7.png. A gap in the numbers is skipped, and the others keep their own number because
  // it travels with the path.
  for (int n = UI_BITMAP_FIRST; n <= UI_BITMAP_LAST; ++n) {
    std::string path = folder + "/" + std::to_string(n) + ".png";
    // Only the presence of the file is checked; its contents are not read here.
    if (stat(path.c_str(), &st) == 0) pictures.emplace_back(n, path);
  }
  plat::RegisterBitmaps(module, pictures);
}
