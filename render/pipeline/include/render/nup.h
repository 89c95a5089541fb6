// N-up sheets, booklets and twin-colour pages: several reduced pages
// composed on one sheet, booklet sides imposed from the booklet spool file
// at the job's end, and the black and red planes of a twin-colour page
// joined into one printed page.
//
// Sheets are 1-bit images, 1 = white, lines of a multiple of 32 pixels.
// Cells of one sheet are written by the pages' image threads, each into its
// own region; the long-lived thread takes the sheet with the page that
// completes it.
#pragma once

#include <render/pdev.h>

// The cell order of a sheet: grid[row * columns + column] = the order number
// (0 first) of the page placed there. Styles 1 "Right, then Down", 2 "Down,
// then Right", 3 "Left, then Down", 4 "Down, then Left" (others as 1).
// 1 with *columns and *rows set; 0 for an N-up other than 2, 4, 6, 9, 16.
int Lib_GetNUPLayout(SHORT orientation, DWORD nup, DWORD style, BYTE grid[16], int* columns, int* rows);

// Sheet geometry of the PDEV's N-up, orientation and work paper: the cell
// size (NUPWidth, NUPHeight, multiples of 32), the sheet's columns and rows,
// line bytes and lines. 0 when the paper has no size or N-up is not 2..16.
int NUP_SheetGeometry(const PDEV* pdev, DWORD* cellWidth, DWORD* cellHeight, int* columns, int* rows,
                      DWORD* lineBytes, DWORD* height);

// Prepares the sheet of pdev->NUPIndex: computes NUPWidth and NUPHeight,
// (re)allocates the sheet when its size changed, and fills it white. 1, or
// 0 when it cannot be allocated or the index is not set.
int NUP_Init(PDEV* pdev);

// One page of an N-up job, in its image thread: cut to the output size,
// border, centred in its cell, copied into its place on the sheet. 1, or 0
// (no sheet, no image).
int NUP_PrintOneBand(PAGEJOB* job);
// The page centred in a white cell of NUPWidth x NUPHeight (a larger page is
// cut to the cell); the cell replaces the page image. 1, or 0.
int NUP_AdjustToWholePage(PAGEJOB* job);
// Copies a 1-bit image of srcWidth x srcHeight (lines of srcLineBytes) into
// the middle of a white target of dstWidth x dstHeight (lines of
// (dstWidth + 7) / 8 bytes), to the pixel; what does not fit is cut.
void NUP_WholeNupFrame(const BYTE* src, DWORD srcWidth, DWORD srcHeight, DWORD srcLineBytes, BYTE* dst,
                       DWORD dstWidth, DWORD dstHeight);
// Copies the job's cell image into the sheet at the place its page number
// has in the layout. 1, or 0 (no sheet, no layout).
int NUP_ComposeXY(PAGEJOB* job);
// Border lines on a 1-bit image (1 = white): border 1 solid (bits cleared),
// 2 dashed (white first; 16, 32 or 64 pixels at 300, 600, 1200 dpi).
void NUP_DrawHorzLine(BYTE* line, DWORD width, DWORD border, DWORD resolutionID);
void NUP_DrawVertLine(BYTE* data, DWORD lineBytes, DWORD height, DWORD x, DWORD border, DWORD resolutionID);

// Long-lived thread: when the job's page completes its sheet, the sheet
// becomes the job's image, is placed on the paper and put into the
// printer's form (ContinueProc = 1). 1; 0 when the sheet could not be made
// into a page (traced; ContinueProc 0).
int Page_PrintNUP(PAGEJOB* job);
// Engine thread: one blank cell (epPageCount += 1, BandCount = TotalBand).
// Waits for a free slot first; a cancelled job sets ExitAllThread and adds
// nothing.
void Page_AddBlankNUP(PDEV* pdev);
// Engine thread: the current sheet as a page of its own (a booklet side:
// landscape, duplex mode 171). 1, or 0 (cancelled, no sheet, no memory).
int Page_FlushNUP(PDEV* pdev);
// Frees the N-up sheets and the twin-colour buffers (all 30 of each).
void NUP_ResourceFree(PDEV* pdev);

// Booklet imposition at the job's end, after the pipeline is drained: the
// pages of the booklet spool file two per side, in sections, each side sent
// as a page. 1; 0 when there are no pages, a page cannot be read, or the
// job is cancelled (sides already sent stay sent).
int Page_BookletProc(PDEV* pdev);
// Long-lived thread (or the engine's without image threads), in page order:
// a processed booklet page is appended to the booklet spool file (header:
// width, height, data length, paper). 1; 0 when it cannot be written.
int Page_SaveBookletPage(PAGEJOB* job);
// Long-lived thread, every page of a twin-colour job: the black plane is not
// output by itself (ContinueProc = 0); the red plane's job takes the joined
// image of both planes. 1; 0 when the joined image is missing.
int Page_FlushTwinPage(PAGEJOB* job);
