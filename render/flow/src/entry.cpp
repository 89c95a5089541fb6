// The driver's entry: its three exports, the hook table that leads the
// engine to every handler, and the two device context handlers that must
// stop the page pipeline before the core frees or moves what it works on.
#include <render/flow.h>

#include <cstring>

#include <support/misc.h>
#include <support/trace.h>

namespace {

// Handlers of every type share the table's one type; the engine casts each
// back by its index (through void (*)(), the type any handler converts to).
template <typename F>
PFN Hook(F* handler) {
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(handler));
}

const DRVFN kHooks[DRV_HOOK_COUNT] = {
    {INDEX_DrvDisableDriver, Hook(DrvDisableDriver)},
    {INDEX_DrvEnablePDEV, Hook(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Hook(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Hook(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Hook(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Hook(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Hook(DrvDisableSurface)},
    {INDEX_DrvLineTo, Hook(DrvLineTo)},
    {INDEX_DrvStrokePath, Hook(DrvStrokePath)},
    {INDEX_DrvStrokeAndFillPath, Hook(DrvStrokeAndFillPath)},
    {INDEX_DrvFillPath, Hook(DrvFillPath)},
    {INDEX_DrvRealizeBrush, Hook(DrvRealizeBrush)},
    {INDEX_DrvDitherColor, Hook(DrvDitherColor)},
    {INDEX_DrvBitBlt, Hook(DrvBitBlt)},
    {INDEX_DrvStretchBlt, Hook(DrvStretchBlt)},
    {INDEX_DrvCopyBits, Hook(DrvCopyBits)},
    {INDEX_DrvPlgBlt, Hook(DrvPlgBlt)},
    {INDEX_DrvAlphaBlend, Hook(DrvAlphaBlend)},
    {INDEX_DrvGradientFill, Hook(DrvGradientFill)},
    {INDEX_DrvTransparentBlt, Hook(DrvTransparentBlt)},
    {INDEX_DrvPaint, Hook(DrvPaint)},
    {INDEX_DrvGetGlyphMode, Hook(DrvGetGlyphMode)},
    {INDEX_DrvTextOut, Hook(DrvTextOut)},
    {INDEX_DrvSendPage, Hook(DrvSendPage)},
    {INDEX_DrvStartPage, Hook(DrvStartPage)},
    {INDEX_DrvStartDoc, Hook(DrvStartDoc)},
    {INDEX_DrvEndDoc, Hook(DrvEndDoc)},
    {INDEX_DrvStartBanding, Hook(DrvStartBanding)},
    {INDEX_DrvNextBand, Hook(DrvNextBand)},
    {INDEX_DrvQueryPerBandInfo, Hook(DrvQueryPerBandInfo)},
    {INDEX_DrvEscape, Hook(DrvEscape)},
};

}  // namespace

const DRVFN* Drv_HookTable() { return kHooks; }

BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  constexpr LPCWSTR kName = u"DrvEnableDriver";
  Dbg_Trace(kName, u"EngineVersion=%08lx, Request=%08lx", iEngineVersion, DDI_DRIVER_VERSION_NT5);
  if (iEngineVersion < DDI_DRIVER_VERSION_NT5) {
    Dbg_TraceError(kName, u"EngineVersion(%08lx) < Request(%08lx)", iEngineVersion,
                   DDI_DRIVER_VERSION_NT5);
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  if (cj < DRV_ENABLE_DATA_MIN || !pded) {
    Dbg_TraceError(kName, u"cb=%ld, should be %ld", cj, DRV_ENABLE_DATA_MIN);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ResetMetricCountry();
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
  pded->c = DRV_HOOK_COUNT;
  pded->pdrvfn = const_cast<DRVFN*>(kHooks);
  if (Drv_State().OsVersionCode < 128) {
    Dbg_Trace(kName, u"Get OS version maybe Fail!");
    Drv_State().OsVersionCode = 128;
  }
  Enable_InitCachedMem();
  return TRUE;
}

BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, DWORD* pcbNeeded) {
  constexpr LPCWSTR kName = u"DrvQueryDriverInfo";
  if (dwMode != DRVQUERY_USERMODE) {
    Dbg_TraceError(kName, u"%s:: Unknown dwMode in DrvQueryDriverInfo: %d", kName, dwMode);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pcbNeeded) *pcbNeeded = sizeof(DWORD);
  if (!pBuffer || cbBuf < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  DWORD userMode = 1;
  std::memcpy(pBuffer, &userMode, sizeof userMode);
  return TRUE;
}

void DrvDisableDriver() {
  Dbg_Trace(u"DrvDisableDriver", u"In");
  Enable_FreeCachedPool();
}

BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  PDEV* o = reinterpret_cast<PDEV*>(dhpdevOld);
  PDEV* n = reinterpret_cast<PDEV*>(dhpdevNew);
  if (!Enable_CanResetPDEV(o, n)) return FALSE;
  // The old record's image threads finish their pages first.
  Page_TerminateThread(o);
  o->m_JobData.ExitAllThread = 1;
  Page_TerminateThread(o);
  Enable_CarryPDEV(o, n);
  return TRUE;
}

void DrvDisableSurface(DHPDEV dhpdev) {
  PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
  if (!PDEV_MarkersHold(pdev)) {
    Dbg_TraceError(u"DrvDisableSurface", u"Enable_bValidatePDEV fail!");
    return;
  }
  pdev->m_JobData.ExitAllThread = 1;
  Page_TerminateThread(pdev);
  Enable_FreeSurface(pdev);
}
