// The pages of the sheets (inside setui; tests drive them headless): their
// dialog procedures, their resources, and what every page shares (texts,
// numeric fields, the conflict table on a page, the change handling, the
// owner-drawn pictures).
#pragma once

#include <initializer_list>

#include <sheets/pictures.h>
#include <sheets/uidata.h>
#include <win/commctrl.h>
#include <win/compstui.h>
#include <win/wingdi_draw.h>

// ---- dialogs and controls ----------------------------------------------------------
inline constexpr int DLG_BASIC = 100;
inline constexpr int DLG_PAPER = 101;
inline constexpr int DLG_LAYOUT = 102;
inline constexpr int DLG_WATERMARK = 103;
inline constexpr int DLG_WATERMARK_TEXT = 104;
inline constexpr int DLG_DEVICE = 105;
inline constexpr int DLG_STORAGE = 107;
inline constexpr int DLG_DUPLEX = 108;
inline constexpr int DLG_AUTHENTICATION = 113;
inline constexpr int DLG_JOB_BUILD = 114;
inline constexpr int DLG_MORE = 816;

// Controls of the Basic page.
inline constexpr int IDC_PORTRAIT = 502, IDC_LANDSCAPE = 503, IDC_COPIES_PICTURE = 504, IDC_COPIES = 506,
                     IDC_COPIES_ARROWS = 507, IDC_COLLATE = 508, IDC_REVERSE = 509, IDC_DENSITY_LABEL = 520,
                     IDC_600DPI = 521, IDC_1200DPI = 522, IDC_DENSITY = 523, IDC_DENSITY_ARROWS = 524,
                     IDC_INVERT = 525, IDC_TONER_SAVE = 526, IDC_QUALITY = 527, IDC_TEXT_AS_BLACK = 529,
                     IDC_SORT_NORMAL = 530, IDC_SORTING = 531, IDC_DENSITY_SCALE = 532;
// Labels and groups of the Basic page (no setting of their own).
inline constexpr int IDC_ORIENTATION_GROUP = 540, IDC_COPIES_GROUP = 541, IDC_COPIES_LABEL = 501,
                     IDC_SORTING_GROUP = 542, IDC_RESOLUTION_LABEL = 543, IDC_IMAGE_GROUP = 544;
// Controls of the Paper page.
inline constexpr int IDC_PAPER_LABEL = 551, IDC_PAPER_LIST = 552, IDC_MEDIA_LABEL = 553, IDC_MEDIA_LIST = 554,
                     IDC_TRAY_LABEL = 556, IDC_TRAY_LIST = 557, IDC_PAPER_ICON = 558, IDC_WIDTH_LABEL = 559,
                     IDC_WIDTH = 560, IDC_WIDTH_ARROWS = 561, IDC_LENGTH_LABEL = 562, IDC_LENGTH = 563,
                     IDC_LENGTH_ARROWS = 564, IDC_FIXED_PAPER = 565, IDC_CUSTOM_GROUP = 566, IDC_LONG_COLLATE = 505;
// Controls of the Layout page.
inline constexpr int IDC_NUP_LABEL = 601, IDC_NUP_LIST = 602, IDC_BORDER_LABEL = 603, IDC_BORDER_LIST = 604,
                     IDC_STYLE_LABEL = 605, IDC_STYLE_LIST = 606, IDC_SCALE_GROUP = 607, IDC_SCALE_VALUE = 608,
                     IDC_SCALE_BAR = 609, IDC_SCALE_RATIO = 610, IDC_FIT_TO_PAPER = 611, IDC_FIT_SCALE = 612,
                     IDC_FIT_PAPER_LIST = 613, IDC_CENTER = 614, IDC_SCALE_UNIT = 615;
// Controls of the Duplex page.
inline constexpr int IDC_DUPLEX_GROUP = 780, IDC_DUPLEX = 781, IDC_MANUAL_DUPLEX = 782, IDC_FLIP_HORIZONTAL = 783,
                     IDC_FLIP_VERTICAL = 784, IDC_BOOKLET = 785, IDC_BOOKLET_NO_REDUCTION = 786,
                     IDC_BOOKLET_LAYOUT_LABEL = 787, IDC_BOOKLET_LAYOUT = 788, IDC_BOOKLET_SHEETS = 789,
                     IDC_BOOKLET_SHEETS_ARROWS = 790, IDC_BOOKLET_DIVIDE = 791, IDC_BOOKLET_ALL_AT_ONCE = 792,
                     IDC_BOOKLET_LAYOUT_PICTURE = 961, IDC_BOOKLET_DIVIDE_PICTURE = 962;
// Controls of the Watermarks page and of its text item dialog.
inline constexpr int IDC_WM_FIRST_PAGE = 650, IDC_WM_TEXT_LIST = 651, IDC_WM_TEXT_ADD = 652, IDC_WM_TEXT_REMOVE = 653,
                     IDC_WM_TEXT_EDIT = 654, IDC_WM_TEXT = 655, IDC_WM_IMAGE = 656, IDC_WM_IMAGE_REMOVE = 669,
                     IDC_WM_IMAGE_LIST = 660, IDC_WM_IMAGE_ADD = 670, IDC_WM_IMAGE_EDIT = 671, IDC_WM_GROUP = 657;
inline constexpr int IDC_WMD_NAME_LABEL = 700, IDC_WMD_NAME = 701, IDC_WMD_TEXT_LABEL = 702, IDC_WMD_TEXT = 703,
                     IDC_WMD_FACE_LABEL = 704, IDC_WMD_FACE = 705, IDC_WMD_STYLE_LABEL = 706, IDC_WMD_STYLE = 707,
                     IDC_WMD_PLACEMENT_LABEL = 708, IDC_WMD_PLACEMENT = 709, IDC_WMD_SIZE = 710,
                     IDC_WMD_SIZE_ARROWS = 711, IDC_WMD_ANGLE = 712, IDC_WMD_ANGLE_ARROWS = 713,
                     IDC_WMD_SIZE_LABEL = 714, IDC_WMD_ANGLE_LABEL = 715, IDC_WMD_SHADING_LABEL = 720,
                     IDC_WMD_SHADING = 721;
// Pictures of every document page.
inline constexpr int IDC_PREVIEW = 951, IDC_PAPER_TEXT = 952, IDC_ICON_AUTHENTICATION = 957,
                     IDC_ICON_STORAGE = 958, IDC_ICON_DUPLEX = 959, IDC_PAGE_LOGO = 963;
// Controls of the Device page.
inline constexpr int IDC_PRINTER_PHOTO = 800, IDC_WEB_ADDRESS = 801, IDC_VERSION = 802, IDC_DRIVER_TEXT = 803,
                     IDC_NOTICE = 804, IDC_COMPANY_LOGO = 950;

// Registers the dialogs and pictures of the module (once per process).
void UI_RegisterResources();
// The English text of string 2502.
inline constexpr LPCWSTR UI_TEXT_VERSION = u"Version: ";

// ---- page procedures -----------------------------------------------------------------
INT_PTR BasicDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR PaperDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR LayoutDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR WaterMarkDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DuplexDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DeviceDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// ---- what every page shares ------------------------------------------------------------
// Fills a list with the papers the Paper page offers for the tray and the
// duplex choice (item data: the paper code); the number of papers.
int UI_BuildPaperList(HWND page, int list, UIDATA* record);
// The sheet record of a page (stored at WM_INITDIALOG), or null.
UIDATA* UI_PageRecord(HWND page);
// Stores the record given by the page description of WM_INITDIALOG.
UIDATA* UI_StoreRecord(HWND page, LPARAM initParam);
// Enables and disables the page's controls by the conflict word.
void UI_ApplyConflicts(HWND page, ULONGLONG conflictFlag);
// After a handled change: conflict table, preview redraw, PSM_CHANGED.
void UI_PageChanged(HWND page, UIDATA* record);
// Redraws the preview and the state icons.
void UI_RedrawPreview(HWND page);
// The notifications every document page handles alike; `fill` fills the
// page again at set-active. TRUE when the notification was handled.
BOOL UI_DocumentNotify(HWND page, UIDATA* record, const NMHDR* header, LPARAM lParam, void (*fill)(HWND, UIDATA*));
// The owner-drawn controls every document page has; TRUE when drawn.
BOOL UI_DrawCommonItem(HWND page, UIDATA* record, const DRAWITEMSTRUCT* item);

// A numeric field: while typing, a value above the maximum is replaced by
// it; on leaving, a text that is no number is undone (`previous`), one
// outside the range limited, a leading zero dropped. The value now shown.
struct NumberField {
  int edit;
  int low, high;
};
int UI_FieldChanged(HWND page, const NumberField& field);
int UI_FieldLeft(HWND page, const NumberField& field, int previous);
// Shows the value in the field and sets the arrows' range and position.
void UI_ShowNumber(HWND page, const NumberField& field, int arrows, int value);

// Moves those of the controls whose top is at or below y (pixels) up by dy.
void UI_MoveControlsUp(HWND page, int fromY, int dy, std::initializer_list<int> controls);
// Hides the controls.
void UI_HideControls(HWND page, std::initializer_list<int> controls);
// A control's rectangle in the page (pixels).
RECT UI_ControlRect(HWND page, int control);

// ---- pictures -------------------------------------------------------------------------
// The cached bitmap of a picture number of the library (null when none).
HBITMAP UI_Bitmap(int number);

inline constexpr UINT PLACE_CENTRE_ACROSS = 0x10;
inline constexpr UINT PLACE_CENTRE_DOWN = 0x20;

// Draws a cached bitmap (number) or the source context's contents into
// target at x, y within width x height at scale percent, with the mask
// (ANDed) and the raster operation (0: XOR onto a mask, else copy).
void Util_DrawBitmapFunc(UIDATA* record, HDC source, int width, int height, int bitmap, HDC target, int x, int y,
                         int mask, DWORD rop, int scale, UINT placement);
// Draws a text into a control of the page (colour 0xRRGGBB; flags 0x2
// italic, 0x4 underline, 0x8 strike-out, 0x10 centred across); the
// control's rectangle in the page into rect when given.
inline constexpr UINT TEXT_ITALIC = 0x2, TEXT_UNDERLINE = 0x4, TEXT_STRIKE_OUT = 0x8, TEXT_CENTRED = 0x10;
void Util_DrawDlgItemText(HWND page, int control, DWORD colour, UINT flags, LPCWSTR text, RECT* rect);
// The page preview into its control's context.
void Util_DrawNupParer(UIDATA* record, const DRAWITEMSTRUCT* preview);
// The paper's size as text into its control's context.
void Util_SetPaperInfo(UIDATA* record, const DRAWITEMSTRUCT* item);
// The text of it ("21.00 x 29.70 cm"); FALSE when the paper has no entry.
BOOL Util_PaperText(const UIDATA* record, WCHAR* text, int cch);
// The page (from 1) a preview cell in column i and row j shows, by the
// N-up layout style.
int Util_CellPage(const NupGeometry& geometry, int style, int i, int j);
void Util_DrawStateIcon(UIDATA* record, const DRAWITEMSTRUCT* item);
void Util_DrawCopiesPicture(UIDATA* record, const DRAWITEMSTRUCT* item);
void Util_DrawLogo(UIDATA* record, const DRAWITEMSTRUCT* item, int bitmap, int mask, UINT placement);

// The enabled paper-list entry of the code, or null.
const PaperEntry* UI_EnabledPaper(const UIDATA* record, SHORT code);
// The paper the preview and the paper text show: ScaleToPage when fitting
// to a paper, else dmPaperSize.
SHORT UI_ShownPaper(const DriverDevmode& dm);
