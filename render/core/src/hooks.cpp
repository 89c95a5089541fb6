// Hook handlers answered by the device context code: the dither and glyph
// answers and the driver escapes.
#include <render/core.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <support/trace.h>
#include <win/winspool_jobs.h>

namespace {

// Gives the engine fixed answers on dithering and glyph form, and dispatches driver escapes on
// their code. DrvEscape reaches the PDEV through the surface and checks both of its ID marks
// before it reads or changes the record or sends raw bytes through Draw_PassThrough. Zero means
// refusal or failure for the support, copy-count and pass-through escapes, while the describe
// escape also answers DDI_ERROR.
inline constexpr ULONG DDI_ERROR = 0xFFFFFFFF;
inline constexpr ULONG DCR_HALFTONE = 2;
inline constexpr ULONG ESC_QUERYESCSUPPORT = 8;
inline constexpr ULONG ESC_SETCOPYCOUNT = 17;
inline constexpr ULONG ESC_PASSTHROUGH = 19;
inline constexpr ULONG ESC_SAVE_OVERLAY_DC = 6001;

}  // namespace

ULONG DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return DCR_HALFTONE; }

ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  constexpr LPCWSTR kName = u"DrvEscape";
  Dbg_Trace(kName, u"In, iEsc = %d", iEsc);
  PDEV* pdev = pso && pso->dhpdev ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr;
  if (!pdev || pdev->BeginID != PDEV_BEGIN_ID || pdev->EndID != PDEV_END_ID) return 0;
  const BYTE* in = static_cast<const BYTE*>(pvIn);
  switch (iEsc) {
    case ESC_QUERYESCSUPPORT: {
      if (cjIn != 4 || !in) return 0;
      ULONG asked = 0;
      std::memcpy(&asked, in, 4);
      // The overlay and describe escapes are handled below but answer 0 here, so a caller cannot
      // discover them through this query.
      return asked == ESC_QUERYESCSUPPORT || asked == ESC_SETCOPYCOUNT || asked == ESC_PASSTHROUGH ? 1 : 0;
    }
    case ESC_SETCOPYCOUNT: {
      DWORD count = 0;
      // Four bytes or more are read as a DWORD, two or three as a little-endian WORD: 05 00 means
      // 5 copies.
      if (in && cjIn >= 4) std::memcpy(&count, in, 4);
      else if (in && cjIn >= 2) count = static_cast<DWORD>(in[0] | (in[1] << 8));
      if (count == 0) return 0;
      pdev->cCopies = std::min<DWORD>(count, 99);
      if (pvOut && cjOut) std::memcpy(pvOut, &pdev->cCopies, std::min<ULONG>(cjOut, 4));
      return 1;
    }
    case ESC_PASSTHROUGH: {
      if (EngCheckAbort(pso)) {
        Dbg_Trace(kName, u"(PASSTHROUGH): Job Canceled");
        return 0;
      }
      if (!in || cjIn <= 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        Dbg_TraceError(kName, u"(PASSTHROUGH): cjIn <= 2 or pvIn=NULL, nothing to output");
        return 0;
      }
      // A little-endian length precedes the data. With cjIn = 10 it may be 1 to 8; the cjIn <= 2
      // test above keeps cjIn - 2 from wrapping.
      ULONG count = static_cast<ULONG>(in[0] | (in[1] << 8));
      if (count == 0 || count > cjIn - 2) {
        SetLastError(ERROR_INVALID_DATA);
        Dbg_TraceError(kName, u"(PASSTHROUGH): cjIn to small OR wCount is zero/too big");
        return 0;
      }
      DWORD written = 0;
      if (!Draw_PassThrough(pdev, in + 2, count, &written) || written != count) {
        Dbg_TraceError(kName, u"(PASSTHROUGH): WritePrinter() FAILED, cbWritten=%ld bytes",
                       static_cast<long>(written));
        return 0;
      }
      return count;
    }
    case ESC_SAVE_OVERLAY_DC: {
      Dbg_Trace(kName, u"save HDC for overlay or watermark");
      if (in && cjIn >= 8) std::memcpy(&pdev->hOverlayDC, in, 8);
      return 0;
    }
    case QUORLEN_ESC_DESCRIBE: {
      // Stricter than the ID test above: a wrong record size, an aborted surface or a cancelled
      // job fails too.
      PDEV* valid = ValidatePDEVFromSurfObj(pso);
      if (!valid) return DDI_ERROR;
      size_t needed = Enable_DescribeText(valid, nullptr, 0) + 1;
      // Keeps a real size from being mistaken for DDI_ERROR once it is cast to ULONG.
      if (needed > 0xFFFFFFF0u) return DDI_ERROR;
      if (!pvOut) return static_cast<ULONG>(needed);
      if (cjOut < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      Enable_DescribeText(valid, static_cast<char*>(pvOut), cjOut);
      Dbg_Trace(kName, u"Out, rc = %d", static_cast<int>(needed));
      return static_cast<ULONG>(needed);
    }
    default:
      Dbg_TraceError(kName, u"Unsupported Escape Code : %d", iEsc);
      SetLastError(ERROR_INVALID_FUNCTION);
      return 0;
  }
}

// Clearing written first gives the caller a defined count on failure. The result is WritePrinter's
// own, so DrvEscape also compares the count.
BOOL Draw_PassThrough(PDEV* pdev, const BYTE* data, DWORD count, DWORD* written) {
  *written = 0;
  return WritePrinter(pdev->hPrinter, data, count, written);
}
