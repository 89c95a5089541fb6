// N-up sheets and booklets are not part of this build yet: the document
// flow refuses such jobs at their start, so these are never reached with
// work to do.
#include <render/nup.h>

#include <support/trace.h>

int NUP_Init(PDEV*) {
  Dbg_TraceError(u"NUP_Init", u"N-up sheets are not available in this driver build");
  return 0;
}

void Page_AddBlankNUP(PDEV*) { Dbg_TraceError(u"Page_AddBlankNUP", u"N-up sheets are not available in this driver build"); }

int Page_BookletProc(PDEV*) {
  Dbg_TraceError(u"Page_BookletProc", u"booklets are not available in this driver build");
  return 0;
}

void NUP_ResourceFree(PDEV*) {}
