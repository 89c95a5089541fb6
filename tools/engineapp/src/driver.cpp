// Loading the rendering driver: dlopen, DrvEnableDriver, and the typed view
// of the hook table it answers.
#include <engineapp/driver.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace engineapp {
namespace {

using EnableDriverFn = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);
using DisableDriverFn = void (*)();

// Handlers of every type share the table's one type; each is cast back to
// its own by its index (through void (*)(), which any handler converts to).
template <typename F>
void Take(const DRVENABLEDATA& table, ULONG index, F* out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(HookOf(table, index)));
}

}  // namespace

// A linear search in which the first entry with the index wins. With c at 0 the loop never reads
// pdrvfn, so an empty table may carry a null array.
PFN HookOf(const DRVENABLEDATA& table, ULONG index) {
  for (ULONG i = 0; i < table.c; ++i) {
    if (table.pdrvfn[i].iFunc == index) return table.pdrvfn[i].pfn;
  }
  return nullptr;
}

// Take casts to the type of the field it is given, so nothing checks that an index and its field
// belong together; a mismatched pair compiles and calls the handler with the wrong signature.
DriverHooks HooksOf(const DRVENABLEDATA& table) {
  DriverHooks h;
  Take(table, INDEX_DrvEnablePDEV, &h.enablePDEV);
  Take(table, INDEX_DrvCompletePDEV, &h.completePDEV);
  Take(table, INDEX_DrvResetPDEV, &h.resetPDEV);
  Take(table, INDEX_DrvDisablePDEV, &h.disablePDEV);
  Take(table, INDEX_DrvEnableSurface, &h.enableSurface);
  Take(table, INDEX_DrvDisableSurface, &h.disableSurface);
  Take(table, INDEX_DrvStartDoc, &h.startDoc);
  Take(table, INDEX_DrvStartPage, &h.startPage);
  Take(table, INDEX_DrvStartBanding, &h.startBanding);
  Take(table, INDEX_DrvNextBand, &h.nextBand);
  Take(table, INDEX_DrvSendPage, &h.sendPage);
  Take(table, INDEX_DrvQueryPerBandInfo, &h.queryPerBandInfo);
  Take(table, INDEX_DrvEndDoc, &h.endDoc);
  Take(table, INDEX_DrvEscape, &h.escape);
  return h;
}

std::string DriverPath() {
  // A variable set to the empty string counts as unset.
  if (const char* dir = std::getenv("QUORLEN_LIB_DIR"); dir && *dir) return std::string(dir) + "/librendrv.so";
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  // Without a slash in the name, dlopen looks through the loader's search path.
  if (n <= 0) return "librendrv.so";
  // readlink writes no terminator; its count cuts off the unused zeros.
  self.resize(static_cast<size_t>(n));
  // /opt/q/bin/tool gives /opt/q/bin/../lib/librendrv.so.
  return self.substr(0, self.rfind('/')) + "/../lib/librendrv.so";
}

std::unique_ptr<Driver> Driver::Load(const std::string& path, std::string* reason) {
  std::unique_ptr<Driver> d(new Driver);
  // RTLD_NOW makes an unresolved symbol fail here instead of during a later hook call.
  d->library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!d->library_) {
    *reason = "cannot load the driver \"" + path + "\"";
    return nullptr;
  }
  auto enable = reinterpret_cast<EnableDriverFn>(dlsym(d->library_, "DrvEnableDriver"));
  auto disable = reinterpret_cast<DisableDriverFn>(dlsym(d->library_, "DrvDisableDriver"));
  // A table that counts hooks but has no array is refused, since HookOf would index a null
  // pointer.
  if (!enable || !disable || !enable(DDI_DRIVER_VERSION_NT5, sizeof d->table_, &d->table_) ||
      (d->table_.c && !d->table_.pdrvfn)) {
    *reason = "the driver \"" + path + "\" refused to be enabled";
    return nullptr;  // the destructor unloads it; DrvDisableDriver is not due
  }
  d->disable_ = disable;
  d->hooks_ = HooksOf(d->table_);
  return d;
}

Driver::~Driver() {
  // The disable function lives in the library, so it must run before dlclose; hook pointers copied
  // from this object dangle afterwards.
  if (disable_) disable_();
  if (library_) dlclose(library_);
}

PFN Driver::Hook(ULONG index) const { return HookOf(table_, index); }

}  // namespace engineapp
