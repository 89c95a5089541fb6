// The document and page flow of the rendering driver, and its entry: the
// driver's exports and the hook table that leads the engine to every
// handler, the engine's calls from the start of a document through its
// pages and bands to its end, the blank pages and cells that a change of
// paper or orientation needs, the progressive output of a spooled job, and
// the job's end and clean-up.
#pragma once

#include <render/fax_job.h>
#include <render/pay_print.h>

// ---- the driver's exports and hook table -----------------------------------------

// Hooks of the table DrvEnableDriver hands out.
inline constexpr ULONG DRV_HOOK_COUNT = 31;
// The enable data's size the driver needs.
inline constexpr ULONG DRV_ENABLE_DATA_MIN = 16;

extern "C" {
__attribute__((visibility("default"))) BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj,
                                                            DRVENABLEDATA* pded);
__attribute__((visibility("default"))) BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer,
                                                               DWORD cbBuf, DWORD* pcbNeeded);
__attribute__((visibility("default"))) void DrvDisableDriver();
}

// The hook table (DRV_HOOK_COUNT entries).
const DRVFN* Drv_HookTable();

// The two device context handlers that stop the page pipeline before the
// core's part: the old record's pipeline before its job moves to the new
// one, the surface's before its buffers go.
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
void DrvDisableSurface(DHPDEV dhpdev);

// ---- engine entry points of the flow (reached through the hook table) -------------

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL DrvStartPage(SURFOBJ* pso);
BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl);
BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl);
BOOL DrvSendPage(SURFOBJ* pso);
ULONG DrvQueryPerBandInfo(SURFOBJ* pso, PERBANDINFO* pbi);
// FALSE when the job's stream did not reach the spooler whole (a write
// failed, or its trailer could not be written): the engine must not take
// the job for printed.
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl);

// ---- steps of the flow ------------------------------------------------------------

// The start of a sheet: its N-up sheet prepared, and the page opened in the
// job stream unless the job is spooled. 1 success.
int Page_PostPageStart(PDEV* pdev);
// Band count and last band height of the page; the band memories white.
void Page_Initializ(PDEV* pdev);
// The origin of the next band for the engine ((-1, -1) after the last one)
// and the band fields of the record.
void Page_UpdateBandCoord(PDEV* pdev, POINTL* origin);
// Before a page other than the first: completes the sheet (N-up) or the
// sheet's back side (duplex) when the paper or orientation changes.
void Page_CheckAndAddBlankPage(PDEV* pdev);
// The job's watermark image and file, the pattern clip cache and the command
// buffer; clears PDEV_JOBSTARTED.
void Page_ResourceFree(PDEV* pdev);

// ---- job dialogs run at the start of a document (after the pay-print exchange) ------

// Wakes a USB printer: the preheat job goes out first on the job's own
// port (not for a job sent to a file). 0 when the port refused it.
int Page_ExecutePreheat(PDEV* pdev);
// Asks for the stored or secure job's identifier and password when the
// settings lack them. 1; 0 fails the job (with its reason) when the dialog
// was needed and nobody answered it.
int Page_ExecuteSecDlg(PDEV* pdev);
// Asks for the user's name and password of a printer with authentication
// when the settings lack them. 1; 0 as above.
int Page_ExecuteActDlg(PDEV* pdev);
