// The rendering driver loaded the way the graphics engine loads it: the
// library by its path, DrvEnableDriver, and from then on only the hook
// table it hands out. Shared by the print host and `quorlen job describe`.
#pragma once

#include <memory>
#include <string>

#include <win/winddi.h>

namespace engineapp {

// Where the driver library is: $QUORLEN_LIB_DIR/librendrv.so, else
// ../lib/librendrv.so beside the running program.
std::string DriverPath();

// The hooks the engine side calls, typed; null where the driver's table
// has none.
struct DriverHooks {
  DHPDEV (*enablePDEV)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV, LPWSTR,
                       HANDLE) = nullptr;
  void (*completePDEV)(DHPDEV, HDEV) = nullptr;
  BOOL (*resetPDEV)(DHPDEV, DHPDEV) = nullptr;
  void (*disablePDEV)(DHPDEV) = nullptr;
  HSURF (*enableSurface)(DHPDEV) = nullptr;
  void (*disableSurface)(DHPDEV) = nullptr;
  BOOL (*startDoc)(SURFOBJ*, LPWSTR, DWORD) = nullptr;
  BOOL (*startPage)(SURFOBJ*) = nullptr;
  BOOL (*startBanding)(SURFOBJ*, POINTL*) = nullptr;
  BOOL (*nextBand)(SURFOBJ*, POINTL*) = nullptr;
  BOOL (*sendPage)(SURFOBJ*) = nullptr;
  ULONG (*queryPerBandInfo)(SURFOBJ*, PERBANDINFO*) = nullptr;
  BOOL (*endDoc)(SURFOBJ*, FLONG) = nullptr;
  ULONG (*escape)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) = nullptr;
};

// The handler of hook index (INDEX_Drv*) in a driver's table, or null.
PFN HookOf(const DRVENABLEDATA& table, ULONG index);
// The typed hooks of a driver's table.
DriverHooks HooksOf(const DRVENABLEDATA& table);

class Driver {
 public:
  // Loads the library at path and enables it. Null with the reason when it
  // cannot be loaded, has no DrvEnableDriver/DrvDisableDriver, or refuses.
  static std::unique_ptr<Driver> Load(const std::string& path, std::string* reason);
  // DrvDisableDriver, then the library is unloaded.
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // The table as DrvEnableDriver filled it (for plat::EngCreateDevice).
  const DRVENABLEDATA& table() const { return table_; }
  const DriverHooks& hooks() const { return hooks_; }
  // The handler of hook index (INDEX_Drv*), or null.
  PFN Hook(ULONG index) const;

 private:
  Driver() = default;
  void* library_ = nullptr;
  void (*disable_)() = nullptr;
  DRVENABLEDATA table_{};
  DriverHooks hooks_;
};

}  // namespace engineapp
