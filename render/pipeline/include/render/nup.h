// N-up sheets and booklets of the page pipeline.
#pragma once

#include <render/pdev.h>

// Prepares (or clears) the sheet of the current N-up page index. 1/0.
int NUP_Init(PDEV* pdev);
// Adds one blank cell to the current sheet.
void Page_AddBlankNUP(PDEV* pdev);
// The booklet's imposition at the end of the job. 1/0.
int Page_BookletProc(PDEV* pdev);
// Frees the N-up sheet buffers.
void NUP_ResourceFree(PDEV* pdev);
