// Rasters PAPPL streams to the driver, spooled back into a PWG raster file
// (libcups writes it) so that they print as every other document does.
#include <unistd.h>

#include <memory>

#include "internal.h"

namespace server {
namespace {

// One job's raster file, held as the job's PAPPL data from StartJob to EndJob. The destructor
// closes the raster stream before the descriptor it writes through, then deletes the file.
struct Spool {
  int fd = -1;
  cups_raster_t* raster = nullptr;
  std::string path;
  ~Spool() {
    if (raster) cupsRasterClose(raster);
    if (fd >= 0) close(fd);
    if (!path.empty()) unlink(path.c_str());
  }
};

Spool* SpoolOf(pappl_job_t* job) { return static_cast<Spool*>(papplJobGetData(job)); }

bool StartJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  auto spool = std::make_unique<Spool>();
  char path[1024];
  spool->fd = papplJobOpenFile(job, path, sizeof path, nullptr, "pwg", "w");
  if (spool->fd < 0) {
    papplJobSetMessage(job, "the raster cannot be spooled");
    return false;
  }
  // Set only once the file is open, so a failed open leaves the destructor nothing to unlink.
  spool->path = path;
  spool->raster = cupsRasterOpen(spool->fd, CUPS_RASTER_WRITE_PWG);
  if (!spool->raster) return false;
  // Ownership passes to the job only after every step has worked; until then the unique_ptr cleans
  // up on return.
  papplJobSetData(job, spool.release());
  return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  Spool* spool = SpoolOf(job);
  return spool && cupsRasterWriteHeader2(spool->raster, &options->header);
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned, const unsigned char* line) {
  Spool* spool = SpoolOf(job);
  unsigned bytes = options->header.cupsBytesPerLine;
  // A short write returns false. The cast is needed because libcups takes a non-const pointer.
  return spool && cupsRasterWritePixels(spool->raster, const_cast<unsigned char*>(line), bytes) == bytes;
}

bool EndPage(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) { return true; }

bool EndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
  std::unique_ptr<Spool> spool(SpoolOf(job));
  // Cleared at once, since the Spool is freed when this function returns.
  papplJobSetData(job, nullptr);
  if (!spool) return false;
  // Both are closed before printing so that the file is complete when it is read, and reset so
  // that the destructor does not close them again. The file itself lasts until PrintDocument has
  // returned.
  cupsRasterClose(spool->raster);
  spool->raster = nullptr;
  close(spool->fd);
  spool->fd = -1;
  return PrintDocument(job, options, spool->path, false);
}

}  // namespace

void SetRasterSpool(pappl_pr_driver_data_t* d) {
  d->rstartjob_cb = StartJob;
  d->rstartpage_cb = StartPage;
  d->rwriteline_cb = WriteLine;
  d->rendpage_cb = EndPage;
  d->rendjob_cb = EndJob;
}

}  // namespace server
