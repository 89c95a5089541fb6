// The rendering driver's entry points towards the graphics engine and the
// device set-up that turns a settings record and the printer's data into
// the job description of a PDEV. Internal to rendrv: only DrvEnableDriver,
// DrvQueryDriverInfo and DrvDisableDriver leave the library, the other
// handlers reach the engine through the hook table.
#pragma once

#include <render/pdev.h>

// ---- process-wide state ----------------------------------------------------------

// Slots of the test-harness pool of PDEV records.
inline constexpr int PDEV_POOL_SLOTS = 32;
// Hooks of the table DrvEnableDriver hands out.
inline constexpr ULONG DRV_HOOK_COUNT = 31;
// The enable data's size the driver needs.
inline constexpr ULONG DRV_ENABLE_DATA_MIN = 16;

// Whether the host executable is one of the driver test programs: its file
// name (after the last '\' or '/') begins, without case, with
// "printdrvstress.exe", "PrDeviceCapabilities.exe" or "PGremlin2.exe".
BOOL MISC_IsDTMName(LPCWSTR path);
// The same for the running process (traced).
BOOL MISC_IsDTM();

// The driver's view of the process, set when the library is loaded.
struct DrvProcessState {
  BOOL TestHarnessMode;
  WORD OsVersionCode;  // low 16 bits of the system version code, at least 128
  DWORD OsCode;        // the whole system version code
};
DrvProcessState& Drv_State();

// The hook table (DRV_HOOK_COUNT entries).
const DRVFN* Drv_HookTable();

// ---- engine entry points --------------------------------------------------------

extern "C" {
__attribute__((visibility("default"))) BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj,
                                                            DRVENABLEDATA* pded);
__attribute__((visibility("default"))) BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer,
                                                               DWORD cbBuf, DWORD* pcbNeeded);
__attribute__((visibility("default"))) void DrvDisableDriver();
}

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                     ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                     LPWSTR pwszDeviceName, HANDLE hDriver);
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
void DrvDisablePDEV(DHPDEV dhpdev);

// The entry check of every hook that receives a surface: the surface's PDEV
// when its markers and size hold and the job goes on, else null with the
// last error set.
PDEV* ValidatePDEVFromSurfObj(SURFOBJ* pso);

// ---- the PDEV pool -----------------------------------------------------------------

// Allocates the pool (32 zero-filled records); traced failure leaves none.
void Enable_InitCachedMem();
// Frees the pool.
void Enable_FreeCachedPool();
// A zero-filled record: a new allocation, or in test-harness mode the
// calling thread's pool slot. Null when none can be had.
PDEV* Enable_GetCachedMem();
// Gives a record back (frees it, or releases its pool slot).
void Enable_FreeCachedMem(PDEV* pdev);

// ---- device description ---------------------------------------------------------

// Fills the job description of pdev from the engine's device mode (may be
// null) and the printer's data. Always 1 once started.
int Enable_FillDevData(HANDLE hPrinter, PDEV* pdev, const DEVMODEW* pdm, LPCWSTR printerName);
// The engine's capabilities record: min(cb, 320) bytes of caps.
void Enable_FillDevCaps(PDEV* pdev, ULONG cb, void* caps);
// The engine's device information: min(cb, 312) bytes. 0 when no palette.
int Enable_FillDevInfo(PDEV* pdev, ULONG cb, DEVINFO* info);
// Band geometry of the page.
void Enable_CalBandSzInfo(PDEV* pdev);
// Applies imgScale and orientation to pOutPaperFmt.
void Enable_ResetPaperFormat(PDEV* pdev);
// 1 when the job goes through the software spool file.
DWORD Enable_SaveToFileCheck(PDEV* pdev);
// The paper the pages are printed on.
SHORT Page_PaperSizeCheck(PDEV* pdev);
// The effective duplex switch (sets Accessory).
SHORT Page_DuplexEnableCheck(PDEV* pdev);
// Sets imgScale.
void Page_CalScaleRatio(PDEV* pdev);
// Whether the two-sided single-copy fast path applies.
BOOL Enable_QuickTwoPageOneCopy(const PDEV* pdev);
// The enabled row of the printer's paper table with the code, or null.
const PaperEntry* Enable_PaperRow(const PDEV* pdev, SHORT code);
// The paper a booklet page of the paper is printed on without reduction
// (0 when the table names none).
SHORT Enable_BookletPaperOf(const PDEV* pdev, SHORT code);

// PrinterFeature of the printer's feature numbers (count of them).
WORD Enable_PrinterFeatureFromList(const int* numbers, int count);
// DriverType of the DriverFeature bits.
DWORD Enable_DriverTypeOf(DWORD driverFeature);
// resolutionID for a requested dmPrintQuality (600 when no enabled row).
DWORD Enable_LocateResCode(SHORT printQuality);
// HalftoneType of the rules; resolutionID may drop from 1200 to 600.
DWORD Enable_ChooseHalftone(BOOL oldSystem, DWORD* resolutionID, BOOL highResAs600,
                            WORD printerFeature, DWORD driverFeature);
// Pipeline depth for availMB of free memory: ThreadJBIGMax, and whether the
// pipeline stays on (enable in/out).
DWORD Enable_CalThreadJBIGMax(DWORD epType, DWORD resolutionID, ULONGLONG availMB,
                              SHORT* enableThreadJBIG);

// ---- the job description as text ----------------------------------------------------

// Private escape of this driver: the derived fields of the surface's PDEV
// as UTF-8 "name = value" lines, then the "Summary Job setting" block. With
// no output buffer the answer is the size needed; otherwise the bytes
// written (with the terminating zero), or 0 when the buffer is too small.
inline constexpr ULONG QUORLEN_ESC_DESCRIBE = 0x5144;  // "DQ"
// The description text into out (cch bytes with the zero); the length the
// whole text needs, without the zero.
size_t Enable_DescribeText(const PDEV* pdev, char* out, size_t cch);
// The lines of the "Summary Job setting" block, each without line end, to
// the sink.
void Enable_SummaryLines(const PDEV* pdev, void (*sink)(void* ctx, LPCWSTR line), void* ctx);

// ---- drawing-hook handlers -------------------------------------------------------------

ULONG DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo);
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// ---- page pipeline stop and cancel -------------------------------------------------------

// Drains the page pipeline; with ExitAllThread also ends its thread.
void Page_TerminateThread(PDEV* pdev);
// 1 when the job is being cancelled.
int Page_IsJobCancel(PDEV* pdev, DWORD jobId);
