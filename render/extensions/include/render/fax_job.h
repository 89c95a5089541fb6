// Fax jobs of the rendering driver: at a fax document's start the job's data
// go into the fax string file, the status monitor draws the cover page or
// the sender header into a page-sized bitmap, and that bitmap becomes the
// job's watermark memory (sent as a first page, or merged into every page).
#pragma once

#include <render/pipeline.h>

// The fax steps of a document's start: "FaxCancel" set to "0", the string
// file written and the picture made and loaded. The fax pages are produced
// whatever fails here (without cover page or header then).
void Fax_StartDoc(SURFOBJ* pso, PDEV* pdev);

// Writes the job's section "DataForSM" (Xres, Yres, enableCoverPage,
// PaperSize, Density, Orientation) into the fax string file, creating the
// file with its byte-order mark when it is missing.
void WriteFaxIniForSM(SURFOBJ* pso);

// Has the status monitor draw the fax picture of width x height into the
// BMP at bmpPath and loads it as the job's watermark memory, rows top-down
// for a cover page or header. Nothing loaded when the monitor cannot be run
// or the file is not a whole BMP of its own size.
void BG_CreateFaxFile(LPCWSTR bmpPath, LONG width, LONG height, PDEV* pdev);
