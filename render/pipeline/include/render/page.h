// The page pipeline of the rendering driver: band capture into the page
// buffers, page jobs for drawn, blank and fax cover pages, the image threads
// and the long-lived encoding thread with their hand-over, job cancel, and
// the band image processing that makes the printer's 1-bit form of a page.
//
// Page images: 1 bit per pixel (1 = white until Band_EnhanceProc inverts
// it for the printer), most significant bit first, or 8-bit grey.
#pragma once

#include <render/pdev.h>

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

// ---- worker threads (Page_TerminateThread, Page_IsJobCancel: render/enable.h) ----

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
