// The printer output of the rendering driver: the job stream (PJL job
// header, page records of a 34-byte page header and the encoded page, PJL
// trailer), the encoding of a page (toner saving, black dots, two-bit
// form, check value, JBIG, AES) and the write path to the spooler with its
// retries, page order and job totals.
//
// Byte order of every binary field in the stream: little-endian.
#pragma once

#include <render/core.h>

// ---- the job stream -------------------------------------------------------------------

inline constexpr DWORD GDI_PAGE_HEADER_BYTES = 34;
inline constexpr DWORD JBIG_HEADER_BYTES = 20;  // the bi-level image header a JBIG entity starts with
inline constexpr DWORD PJL_TRAILER_BYTES_MAX = 1024;
inline constexpr DWORD PJL_ALIGNMENT = 512;  // a job never ends on this boundary

// The driver version named in the job header.
inline constexpr const char* PJL_DRIVER_VERSION = "20.21.02.08";

// compressMode values.
inline constexpr DWORD COMPRESS_NONE = 0;
inline constexpr DWORD COMPRESS_JBIG_BARE = 1;        // without the JBIG header
inline constexpr DWORD COMPRESS_JBIG = 2;             // with it
inline constexpr DWORD COMPRESS_JBIG_BARE_CHECK = 3;  // without, then the check value
inline constexpr DWORD COMPRESS_JBIG_CHECK = 4;       // with, then the check value

// The job header: nothing with DriverFeature bit 30 (fax), the host-rendered
// form with bit 27. 1 success, 0 failure (nothing written).
int PJL_WriteStartJobCmd(PDEV* pdev);
// Builds the whole header, then writes it in one piece when hPrinter is set
// and counts it into JobSize and JobChecksum (and the pay-print copy
// "%s-header"). 0 when a stored-job, accounting or pay-print text cannot be
// converted exactly or does not fit (nothing is written), or when the write
// fails after its retries.
int PJL_WriteStartJobCmdType2(PDEV* pdev);
// The header text alone into out (cap bytes); its length, or 0 when it
// cannot be built (the reasons above, or cap too small). For tests and tools.
DWORD PJL_BuildStartJobCmdType2(PDEV* pdev, char* out, DWORD cap);
// The 34-byte page header of the record at dest; *len = 34. Always 1.
int PJL_WritePageHeaderType2(const PAGEJOB* job, BYTE* dest, DWORD* len);
// The job trailer: none while the document only feeds a job build; Type 3
// for fax printers, Type 2 for host-rendered ones, none for others.
int PJL_WriteCloseJobCmd(PDEV* pdev);
int PJL_WriteCloseJobCmdType2(PDEV* pdev);
int PJL_WriteCloseJobCmdType3(PDEV* pdev);

// The document title of a job's document name (ANSI, at most 63 bytes),
// into out of 260 bytes.
void PJL_DocumentTitle(LPCWSTR documentName, char* out);

// ---- page data encoding -----------------------------------------------------------------

// Encodes the record's page (1 bit per pixel, fmHeight lines of fmWidthBytes
// = (fmWidth + 7) / 8 bytes, 1 = black). For direct output the record's data
// becomes its page record (header and page data; outputReady = 1); for a
// spooled job the page goes to the spool and the record keeps its image.
// Sets BlackDotCount, DataSize and PAGEJOB_FINISHED. spoolIndex numbers the
// page in the page-file spool; *jbigSeconds accumulates the compression
// time (may be null). 1 success, 0 failure (the page stays unfinished, and
// job->failure says why).
int Prnt_WriteOneBandData(PAGEJOB* job, DWORD spoolIndex, float* jbigSeconds);
// The part of the encoding that depends on the page alone (toner saving,
// black dots, two-bit form, JBIG, check value), done ahead of the writing
// on any thread: the page data wait in the record (packedState), and
// Prnt_WriteOneBandData, called later in page order, takes them over and
// makes the same bytes as it would alone. 1 success, 0 failure (the later
// Prnt_WriteOneBandData then fails as it would have).
int Prnt_CompressOneBandData(PAGEJOB* job);
// Driver-side toner saving: thins the image in place.
void Prnt_SimulateTonerSaving_new(PAGEJOB* job);
// Set bits of length bytes.
DWORD Prnt_CountBlackDots(const BYTE* data, DWORD length);
// Debug aid: traces the corner bytes and, with printer data "DummyPattern",
// blackens them. 1 when it ran, 0 with tracing off.
int Prnt_AddDataPattern(PAGEJOB* job);
// The corner check value; replaces the four corners by CHECK_CORNER_MARKER.
DWORD Prnt_DataPatternChkSum(PAGEJOB* job);
// The sampled check value.
DWORD Prnt_DataPatternChkSum_old(const PAGEJOB* job);
inline constexpr BYTE CHECK_CORNER_MARKER = 0x00;
inline constexpr DWORD CHECK_SENTINEL = 0xFFFFFFFF;

// AES-128-CBC with PKCS#7 padding of length bytes (0 allowed) into a new
// buffer of (length / 16 + 1) * 16 bytes, freed by the caller with free().
// 1 success, -2 bad argument, -3 out of memory (or a cipher failure).
int EncryptionAES(const BYTE* data, DWORD length, const BYTE key[16], const BYTE iv[16], BYTE** out,
                  DWORD* outLength);

// ---- job and page output ------------------------------------------------------------------

// The write loop of every piece of the stream: WritePrinter until all
// length bytes are taken; five failed calls in a row (500 ms apart) give up.
// A call that succeeds without taking a byte counts as failed. *written is
// the bytes taken in every case. 1 only when all were taken.
int ENGWRITEPRINTER(HANDLE printer, const void* data, DWORD length, DWORD* written);
// The wait between failed writes (500 ms); tests shorten it.
void Prnt_SetWriteRetryWait(DWORD ms);

// The settings the output of a page reads (printer and job, features,
// compression, resolution, tray and media, the spool's and copies' state,
// the page files' paths), copied from the PDEV into the record.
void Prnt_GetOutputSetting(const PDEV* pdev, PAGEJOB* job);

int Prnt_OpenJob(PDEV* pdev);
int Prnt_StartPage(PDEV* pdev);
// No page trailer: *len = 0. Always 1.
int Prnt_EndPage(PAGEJOB* job, BYTE* position, DWORD* len);
// Writes (or, for a spooled page, only counts) a finished record and
// releases it; a page that could not be encoded (PAGEJOB_FAILED) fails the
// job. 0 when the page is not finished or its write failed: then the record
// keeps its page, and the next flush goes on from the first byte not yet
// written.
int Prnt_FlushPage(PDEV* pdev, PAGEJOB* job);
// Flushes the finished pages next in page order. Always 1.
int Prnt_FlushAllFinishPage(PDEV* pdev);
// The job did not reach the printer as built: PDEV_OUTPUT_FAILED (its
// close and the document end then fail), the last error, and the first
// failure's reason (when given) as the spooler job's status text.
void Prnt_FailJob(PDEV* pdev, DWORD error, const char* why);
// The trailer, unless the job was cancelled. 0 when cancelled, when the
// trailer could not be written, or when an earlier piece of the job could
// not be written (PDEV_OUTPUT_FAILED).
int Prnt_CloseJob(PDEV* pdev);
// "%d - JobSize %d" and "%d - JobChecksum %d" to the debugger output.
void Prnt_ReportJobTotals(const PDEV* pdev);

// ---- the software spool's page records -----------------------------------------------------

// SpoolPageHeader: 30 bytes, little-endian, before each spooled page.
//   offset size field
//   0      4    width          page width in pixels
//   4      4    height         lines
//   8      4    reserved       0
//   12     4    BlackDotCount
//   16     4    data size      page data bytes before encryption
//   20     4    dataLen        bytes that follow the header
//   24     4    fwPaper        paper type code
//   28     2    first-page orientation
#pragma pack(push, 1)
struct SpoolPageHeader {
  DWORD width;
  DWORD height;
  DWORD reserved;
  DWORD BlackDotCount;
  DWORD dataSize;
  DWORD dataLen;
  DWORD fwPaper;
  WORD firstPageOri;
};
#pragma pack(pop)
static_assert(sizeof(SpoolPageHeader) == 30);
static_assert(offsetof(SpoolPageHeader, dataLen) == 20);
static_assert(offsetof(SpoolPageHeader, firstPageOri) == 28);

// Page k of the page-file spool: folder + k as 8 digits. 1 success, 0 failure.
int SP_WritePageFile(LPCWSTR folder, DWORD pageIndex, const SpoolPageHeader* header, const BYTE* data);
// Appends one record to a record file (created with its 8-byte header when
// missing). 1 success, 0 failure.
int MISC_SP_WritePageData(LPCWSTR path, const SpoolPageHeader* header, const BYTE* data);

// Page k of the page-file spool into header and, when data is given, its
// dataLen bytes into data (capacity bytes). The file must hold exactly the
// header and the recorded length. 1 success, 0 failure (traced).
int SP_ReadPageFile(LPCWSTR folder, DWORD pageIndex, SpoolPageHeader* header, BYTE* data, DWORD capacity);
// Record files: the page count (0 when unreadable); record i's dataLen and
// paper (0 on failure, also for a record that reaches past the end of the
// file); record i's header and data (1/0).
DWORD MISC_SP_GetPageCount(LPCWSTR path);
DWORD MISC_SP_GetPageDataSize(LPCWSTR path, DWORD index, DWORD* paper);
int MISC_SP_GetPageData(LPCWSTR path, DWORD index, SpoolPageHeader* header, BYTE* data, DWORD capacity);

// Document start: the job build's record file path, or the booklet's
// temporary file (cleared). Always 1.
int SP_OpenFile(PDEV* pdev);
// Document end: the booklet file, the page files and the spool folder go
// (the folder stays with debug level 2 or more, for inspection). Always 1.
int SP_CloseFile(PDEV* pdev);
// Makes the job's spool folder inside the folder SavePath names (a name of
// the pattern xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx, with an owner mark of
// this process and JobId) and sets SavePath to it, ending in the separator.
// Clears stale folders there first. 1 success, 0 failure (SavePath kept).
int CreateTempSpoolDir(PDEV* pdev);
// Removes the spool folders under parent whose owner process is gone, or
// whose job the spooler has ended on this printer. The count removed.
int SP_CleanStaleSpool(LPCWSTR parent, HANDLE printer);

// ---- output order of a spooled job ----------------------------------------------------------

inline constexpr SHORT SORTING_ODD_COPY = 51;   // copies left to make agree in parity with dmCopies
inline constexpr SHORT SORTING_EVEN_COPY = 52;

// One page side of the hardware duplex output.
struct SpoolOutEntry {
  DWORD page;
  BYTE blank;  // 1 means a blank page of that page's size and paper
};

// Outputs the spooled pages from start index s as the job needs them
// (progressive first copy, copies, reverse, duplex). 1 done (also when
// nothing is to send), 0 failure (the job is marked failed). Only the
// pages the pipeline has finished are sent; the whole job's output (not
// the progressive first copy) comes after the document end has drained the
// pipeline, so the blank back side it may add is spooled straight away.
int SP_FlushFile(PDEV* pdev, LONG start);
// Copies as PJL jobs of their own (DriverFeature bit 17): ends the job of
// the copy just sent and starts the next one's; `left` counts the copies
// still to make, the one starting included ("-END" when it is 1). 0 when
// the trailer could not be written.
int SP_StartNextCopyJob(PDEV* pdev, DWORD left);
// Sends spooled page k. 1 sent (or removed as blank), 0 failure.
int SP_OutputOnePage(PDEV* pdev, DWORD pageIndex);
// Sends a blank page of the size and paper of spooled page k of file (the
// record file of a job build, else the spool folder). 1/0.
int SP_AddBlankPage(PDEV* pdev, LPCWSTR file, DWORD pageIndex);
// The hardware duplex output table for pages up to end into table (room
// for 4 entries per page). The number of entries.
DWORD SP_BuildOutputTable(PDEV* pdev, SpoolOutEntry* table, DWORD end);
int SP_HardwareDuplexOut(PDEV* pdev, DWORD copies, LONG totalPages);
int SP_ManualDuplexOut(PDEV* pdev, DWORD copies, LONG totalPages);
// pass 1: the first pass, 0 the second.
int SP_ManualDuplexOutputType3(PDEV* pdev, LONG totalPages, int pass);
// Encodes a white page of the last spooled page's size and paper into the
// page-file spool as its next page (m_FinishCount and epPageCount grow by
// one), so that a duplex job ends on a full sheet. 1/0.
int SP_SpoolBlankPage(PDEV* pdev);
// The wait for the "ManulDuplex" flag to read back (50 ms steps, 5 s).
void SP_SetManualDuplexWait(DWORD stepMs, DWORD limitMs);
