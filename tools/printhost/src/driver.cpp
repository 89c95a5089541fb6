// Loading the rendering driver: dlopen, DrvEnableDriver, and the typed view
// of the hook table it answers.
#include <printhost/driver.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace printhost {
namespace {

using EnableDriverFn = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);
using DisableDriverFn = void (*)();

// Handlers of every type share the table's one type; each is cast back to
// its own by its index (through void (*)(), which any handler converts to).
template <typename F>
void Take(const Driver& d, ULONG index, F* out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(d.Hook(index)));
}

}  // namespace

std::string DriverPath() {
  if (const char* dir = std::getenv("QUORLEN_LIB_DIR"); dir && *dir) return std::string(dir) + "/librendrv.so";
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return "librendrv.so";
  self.resize(static_cast<size_t>(n));
  return self.substr(0, self.rfind('/')) + "/../lib/librendrv.so";
}

std::unique_ptr<Driver> Driver::Load(const std::string& path, std::string* reason) {
  std::unique_ptr<Driver> d(new Driver);
  d->library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!d->library_) {
    *reason = "cannot load the driver \"" + path + "\"";
    return nullptr;
  }
  auto enable = reinterpret_cast<EnableDriverFn>(dlsym(d->library_, "DrvEnableDriver"));
  auto disable = reinterpret_cast<DisableDriverFn>(dlsym(d->library_, "DrvDisableDriver"));
  if (!enable || !disable || !enable(DDI_DRIVER_VERSION_NT5, sizeof d->table_, &d->table_) ||
      (d->table_.c && !d->table_.pdrvfn)) {
    *reason = "the driver \"" + path + "\" refused to be enabled";
    return nullptr;  // the destructor unloads it; DrvDisableDriver is not due
  }
  d->disable_ = disable;
  DriverHooks& h = d->hooks_;
  Take(*d, INDEX_DrvEnablePDEV, &h.enablePDEV);
  Take(*d, INDEX_DrvCompletePDEV, &h.completePDEV);
  Take(*d, INDEX_DrvResetPDEV, &h.resetPDEV);
  Take(*d, INDEX_DrvDisablePDEV, &h.disablePDEV);
  Take(*d, INDEX_DrvEnableSurface, &h.enableSurface);
  Take(*d, INDEX_DrvDisableSurface, &h.disableSurface);
  Take(*d, INDEX_DrvStartDoc, &h.startDoc);
  Take(*d, INDEX_DrvStartPage, &h.startPage);
  Take(*d, INDEX_DrvStartBanding, &h.startBanding);
  Take(*d, INDEX_DrvNextBand, &h.nextBand);
  Take(*d, INDEX_DrvSendPage, &h.sendPage);
  Take(*d, INDEX_DrvQueryPerBandInfo, &h.queryPerBandInfo);
  Take(*d, INDEX_DrvEndDoc, &h.endDoc);
  Take(*d, INDEX_DrvEscape, &h.escape);
  return d;
}

Driver::~Driver() {
  if (disable_) disable_();
  if (library_) dlclose(library_);
}

PFN Driver::Hook(ULONG index) const {
  for (ULONG i = 0; i < table_.c; ++i) {
    if (table_.pdrvfn[i].iFunc == index) return table_.pdrvfn[i].pfn;
  }
  return nullptr;
}

}  // namespace printhost
