// The page pipeline of the rendering driver: band capture into the page
// buffers, page jobs for drawn, blank and fax cover pages, the image threads
// and the long-lived encoding thread with their hand-over, job cancel, and
// the band image processing that makes the printer's 1-bit form of a page.
//
// Page images: 1 bit per pixel (1 = white until Band_EnhanceProc inverts
// it for the printer), most significant bit first, or 8-bit grey.
//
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

#include <render/output.h>

// ---- page capture (engine thread) -------------------------------------------------

// Lines of the band just drawn: LastBandHeight for the last band, else PG_Down.
DWORD Page_BandLines(const PDEV* pdev);
// Copies the 1-bit band (and the twin band) into the page buffers at their
// line positions; lines that would pass the page's end or the buffers'
// recorded size (PageBufBytes) are cut. 1.
int Page_1BitProcessAndSave(PDEV* pdev);
// Twin-colour separation of a 24-bit band (red to the twin band); returns at
// once unless twin colour, quality mode and a 24-bit surface. 1.
int Page_24BitProcessRedColor(PDEV* pdev);
// Grey conversion (24-bit bands) and copy of plane 0 (band) or 1 (twin band)
// into its page buffer; the band is then filled white. 1.
int Page_24BitProcessAndSave(PDEV* pdev, int plane);
// Makes the page jobs of the captured page (one per plane) and dispatches
// them. 0 when a page could not be made (no memory while cancelled, no twin
// buffer, dispatch failure).
int Page_SendOnePage(PDEV* pdev);
// Gives the record the page captured in the plane's page buffer and fills
// its settings: the record takes the buffer itself and a new one takes its
// place for the next page (copied only when the page is larger than the
// buffers). Lines no band reached are white. Out of memory is retried every
// 20 ms until memory comes or the job is cancelled (then ExitAllThread and 0).
int Page_GetMemPage(PDEV* pdev, PAGEJOB* job, int plane);
// Copies every setting the later stages need from the PDEV into the record.
void Page_GetPageSetting(PDEV* pdev, PAGEJOB* job);
// A white 1-bit page of the job's paper for the plane. 1.
int Page_SendBlankPage(PDEV* pdev, int plane);
// Hands the record to the image threads, or processes, encodes and writes
// it at once when the pipeline is off. 1; 0 when no image thread could be
// started.
int Page_PrintOneBand(PDEV* pdev, PAGEJOB* job);
// The fax cover page held in the watermark memory (a 1-bit BMP file image)
// as a page job. 1.
int Page_SendFaxCoverPage(PDEV* pdev);

// ---- worker threads (Page_IsJobCancel: render/core.h) ------------------------------

// Drains the page pipeline; with ExitAllThread also ends its thread.
void Page_TerminateThread(PDEV* pdev);

// Starts the long-lived thread when the pipeline is on and it is not running.
void Page_CreateProcThread(PDEV* pdev);
// Puts the record into the slot of m_CurPage and starts its image thread.
// The slot must be free (Page_WaitFreeSlot). 1, or 0 when no thread starts.
int THREAD_PrintOneBand(PDEV* pdev, PAGEJOB* job);
// Releases the finished pages next in page order (only those the long-lived
// thread has handed over). The number released.
DWORD Page_FlushFinishedPages(PDEV* pdev);
// The wait of the engine's thread for the slot the next `planes` pages need:
// releases finished pages and sleeps until the long-lived thread finishes
// one, testing for job cancel every 20 ms. 1 when the slot is free, 0 when
// the job was cancelled or the pipeline stopped (ExitAllThread set).
int Page_WaitFreeSlot(PDEV* pdev, DWORD planes);
// Tests only: called at the start of every image thread with its page
// (null: none). Lets a test delay pages so that they finish out of order.
void Page_SetImageThreadHook(void (*hook)(const PAGEJOB* job));
// Tests only: called by the long-lived thread with each page it takes in
// page order to encode (or whose record the image thread made) and write.
void Page_SetEncodeHook(void (*hook)(const PAGEJOB* job));

// ---- band image processing (image thread or engine thread) ------------------------

// Scaling and screening of grey pages, watermark and placement: the 1-bit
// page to be encoded. Sets ContinueProc (1 for a 1-up page). 1 success, 0
// failure (traced).
int Band_PrintOneBandProc(PAGEJOB* job);
// The printer's form of a 1-bit page: inversion, turns, black dot count,
// twin copy, back-side turn. 1 success, 0 failure.
int Band_EnhanceProc(PAGEJOB* job);
int Band_PreScalePage(PAGEJOB* job);
int Band_ScalePage(PAGEJOB* job);
// Screens a grey page with its cell (or the printer's custom cell) in place.
int Band_Gray2Halftone(PAGEJOB* job);
// Screens a grey page and blackens its edges (ColorMode 2).
int Band_BorderProc(PAGEJOB* job);
// Copies min(heights) lines of min(target, source line bytes) from the top;
// target and source may be the same buffer.
void Band_CropImage(const BYTE* src, DWORD srcWidth, DWORD srcHeight, DWORD srcLineBytes, BYTE* dst,
                    DWORD dstWidth, DWORD dstHeight, DWORD dstLineBytes);
// Places a 1-bit page on its paper (top left, or centred).
int Band_WholePageAdjust(PAGEJOB* job);
// Turns the 1-bit page by 90 degrees (direction 1 clockwise, 0 counter-
// clockwise) into a new image.
int Band_RotatePage(PAGEJOB* job, int direction);
// 90-degree turn of a 1-bit image of width x height pixels; target lines
// have dstLineBytes >= (height + 7) / 8 bytes; padding bits are 0.
void Band_Rotate90(const BYTE* src, BYTE* dst, DWORD srcLineBytes, DWORD dstLineBytes, DWORD width,
                   DWORD height, int direction);
// 180-degree turn of a 1-bit image in place (lines of lineBytes bytes,
// width pixels of them used).
void Band_Rotate180(BYTE* data, DWORD lineBytes, DWORD width, DWORD height);
// Debug dump of the page image as a BMP "p<page>-....bmp" in SavePath. 1, 0
// when the file cannot be made.
int Band_SavePage(PAGEJOB* job);

// ---- N-up sheets, booklets and twin-colour pages ------------------------------------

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
