// Picture to watermark: the file steps in order (convert, grey, density,
// fit or tile, halftone or line art) between two temporary BMP files, the
// result renamed to the target. Temporary files never outlive the call.
#include <support/bitmap.h>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>

namespace {

constexpr LPCWSTR kName = u"MISC_CreateOverlayWM";

// Only the last four characters count, with ASCII case ignored, so "photo.BMP" matches. The
// contents are not looked at: this decides whether the picture is copied as it stands or goes
// through iBitmap_ConvertToBmp.
bool ExtensionIsBmp(LPCWSTR path) {
  int len = lstrlenW(path);
  if (len < 4 || path[len - 4] != u'.') return false;
  for (int i = 0; i < 3; ++i) {
    char16_t c = path[len - 3 + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != u"bmp"[i]) return false;
  }
  return true;
}

// While the trace log is on, a copy of a stage beside the temporary files:
// "$" + stage + ".bmp".
void KeepStage(LPCWSTR stagePath, LPCWSTR stage) {
  // A diagnostic aid that returns nothing, so a failure here cannot change the outcome of the
  // watermark. The names are fixed for each stage, and a later run replaces the earlier copy.
  if (!GetDebugLevel()) return;
  WCHAR dir[MAX_PATH];
  if (!MISC_GetPathName(dir, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY)) return;
  WCHAR copy[MAX_PATH];
  if (FAILED(StringCchPrintfW(copy, MAX_PATH, u"%s$%s.bmp", dir, stage))) return;
  MISC_Remove(copy);
  MISC_CopyFile(stagePath, copy);
}

}  // namespace

// Returns IBMP_OK or an error code. The unnamed parameter has no effect. The target is touched
// only by the last rename, so a failed step leaves an existing target as it was.
int MISC_CreateOverlayWM(LPCWSTR picture, LPCWSTR target, LONG width, LONG height, int dstScale, int,
                         int pageDensity, const BYTE* cell, LONG cellWidth, LONG cellHeight,
                         int itemDensity, int resizeMode, int scaleMethod, DWORD stepFlags) {
  Dbg_Trace(kName, u"In, %d x %d, scale method %d, flags 0x%x", width, height, scaleMethod, stepFlags);
  if (!picture || !picture[0] || !target || !target[0]) {
    Dbg_TraceError(kName, u"file name error!");
    return IBMP_ERR_ARGS;
  }
  if (width < 1 || height < 1) {
    Dbg_TraceError(kName, u"nWidth = %d, nHeight = %d error!", width, height);
    return IBMP_ERR_ARGS;
  }
  if (scaleMethod != OVERLAY_SCALE_FIT && scaleMethod != OVERLAY_SCALE_TILE) {
    Dbg_TraceError(kName, u"ScaleMethod = %d error!", scaleMethod);
    return IBMP_ERR_ARGS;
  }
  DWORD attrs = GetFileAttributesW(picture);
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    Dbg_TraceError(kName, u"file not exist!");
    return IBMP_ERR_OPEN;
  }
  WCHAR a[MAX_PATH], b[MAX_PATH];
  if (!MISC_GetPathName(a, MAX_PATH, PATH_SHARED_DOCS | PATH_EXT_BMP) ||
      !MISC_GetPathName(b, MAX_PATH, PATH_SHARED_DOCS | PATH_EXT_BMP)) {
    Dbg_TraceError(kName, u"create temp file name fail!");
    return IBMP_ERR_TEMPNAME;
  }
  iBitmap work{};
  int rc = IBMP_OK;
  // Each step writes A from B; A then becomes B.
  auto next = [&](int stepRc, LPCWSTR stage) {
    // The step has already run when next is entered, as its call is an argument. A failed step
    // passes its own code on to rc, and b still holds the previous stage.
    if (stepRc != IBMP_OK) {
      rc = stepRc;
      return false;
    }
    // From the second step on b already exists, so this rename has to replace it. Afterwards the
    // name a is free for the next step's output.
    if (!MISC_Rename(a, b)) {
      Dbg_TraceError(kName, u"MISC_Rename fail!");
      rc = IBMP_ERR_IO;
      return false;
    }
    if (stage) KeepStage(b, stage);
    return true;
  };

  bool ok = true;
  if (!ExtensionIsBmp(picture)) {
    ok = next(iBitmap_ConvertToBmp(&work, picture, a), nullptr);
  } else {
    // The copy goes straight to b, the input of the grey step, so no rename through next is needed
    // here.
    MISC_Remove(b);
    int copied = MISC_CopyFile(picture, b);
    if (copied != 1) {
      Dbg_TraceError(kName, u"copy picture fail!");
      rc = copied == -4 ? IBMP_ERR_OPEN : IBMP_ERR_IO;
      ok = false;
    }
  }
  // The && matters: the step is called inside next's arguments, so after a failure neither the
  // step nor the rename runs and rc keeps the first error.
  ok = ok && next(iBitmap_ConvertToGray(&work, b, a), u"1gray");
  if (ok && (stepFlags & OVERLAY_TONE_STEPS)) {
    ok = next(iBitmap_BMPApplyDensity(&work, b, a, pageDensity, 0, itemDensity,
                                      (stepFlags & OVERLAY_TONE_CURVE) ? 1 : 0),
              u"2density");
  }
  if (ok && scaleMethod == OVERLAY_SCALE_TILE) {
    // Any tiling failure is reported as IBMP_ERR_MEMORY, whatever code the step returned; fitting
    // passes its code through.
    int tiled = iBitmap_BMPTiledImage(&work, b, a, width, height);
    if (tiled != IBMP_OK) Dbg_TraceError(kName, u"create tiled image fail!");
    ok = next(tiled == IBMP_OK ? IBMP_OK : IBMP_ERR_MEMORY, u"4FillUp");
  } else if (ok) {
    ok = next(iBitmap_BMPFitRatioScale(&work, b, a, width, height, 1.0, dstScale, resizeMode), u"3scale");
  }
  // Halftone wins when both flags are set; with neither, the scaled picture is the result.
  if (ok && (stepFlags & OVERLAY_HALFTONE)) {
    ok = next(iBitmap_BMPGrayToHalftone(&work, b, a, cell, cellWidth, cellHeight), u"5halftone");
  } else if (ok && (stepFlags & OVERLAY_LINEART)) {
    ok = next(iBitmap_BMPGrayToLineart(&work, b, a), u"6bw");
  }
  if (ok && !MISC_Rename(b, target)) {
    Dbg_TraceError(kName, u"MISC_Rename fail!");
    rc = IBMP_ERR_IO;
  }
  iBitmap_ScaleProcess(&work, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
  // Steps record failure in ok and rc instead of returning, so this clean-up is reached after
  // success and failure alike. A failed step can leave output in a and its input in b.
  MISC_Remove(a);
  MISC_Remove(b);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}
