// Engine devices: the driver's hook table, its device record, its halftone
// cell and default palette, as the print host registers them around
// DrvEnablePDEV. Surfaces reach their device through SURFOBJ hdev.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "internal.h"
#include "engine_internal.h"

namespace {

struct Device {
  std::vector<DRVFN> fns;
  DHPDEV dhpdev = nullptr;
  std::shared_ptr<const eng::Cell> cell;
  bool hasPalette = false;
  eng::PaletteData palette;
  double styleUnit = 1.0;  // pixels per style unit of cosmetic lines
  HANDLE printer = nullptr;  // the printer handle its job is spooled on
};

std::map<std::uintptr_t, Device> g_devices;
std::uintptr_t g_nextDevice = 0x7000;
std::set<HDEV> g_aborted;  // devices whose job was cancelled

constexpr ULONG kMaxCellSide = 1024;

// The engine's own cell when a device gives none: a 16 x 16 ordered
// (Bayer) matrix, thresholds spread over 1..255.
std::shared_ptr<const eng::Cell> DefaultCell() {
  static const std::shared_ptr<const eng::Cell> cell = [] {
    auto c = std::make_shared<eng::Cell>();
    c->cx = c->cy = 16;
    c->t.resize(256);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        int v = 0;
        for (int bit = 0; bit < 4; ++bit) {  // the finest bit weighs most
          int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
          v = v * 4 + (((xb ^ yb) << 1) | yb);
        }
        c->t[static_cast<size_t>(y * 16 + x)] = static_cast<BYTE>(std::min(v + 1, 255));
      }
    }
    for (auto& t : c->t) t = std::max<BYTE>(t, 1);
    return c;
  }();
  return cell;
}

Device* Find(HDEV hdev) {
  auto it = g_devices.find(reinterpret_cast<std::uintptr_t>(hdev));
  return it == g_devices.end() ? nullptr : &it->second;
}

}  // namespace

namespace eng {

std::shared_ptr<const Cell> DeviceCell(HDEV hdev) {
  std::lock_guard lock(Lock());
  Device* d = Find(hdev);
  return d && d->cell ? d->cell : DefaultCell();
}

bool DevicePalette(HDEV hdev, PaletteData* out) {
  std::lock_guard lock(Lock());
  Device* d = Find(hdev);
  if (!d || !d->hasPalette) return false;
  *out = d->palette;
  return true;
}

bool DeviceRecord(HDEV hdev, DHPDEV* dhpdev) {
  std::lock_guard lock(Lock());
  Device* d = Find(hdev);
  if (!d) return false;
  *dhpdev = d->dhpdev;
  return true;
}

double DeviceStyleUnit(HDEV hdev) {
  std::lock_guard lock(Lock());
  Device* d = Find(hdev);
  return d ? d->styleUnit : 1.0;
}

PFN DeviceHook(HDEV hdev, ULONG index) {
  std::lock_guard lock(Lock());
  Device* d = Find(hdev);
  if (!d) return nullptr;
  for (const DRVFN& f : d->fns) {
    if (f.iFunc == index) return f.pfn;
  }
  return nullptr;
}

}  // namespace eng

BOOL EngCheckAbort(SURFOBJ* surface) {
  if (!surface) return FALSE;
  HANDLE printer = nullptr;
  {
    std::lock_guard lock(eng::Lock());
    if (g_aborted.count(surface->hdev)) return TRUE;
    if (Device* d = Find(surface->hdev)) printer = d->printer;
  }
  // A job whose port failed cannot go on; the spooler is asked without the
  // engine's lock.
  return printer && plat::JobPortFailed(printer) ? TRUE : FALSE;
}

namespace plat {

void EngSetAbort(HDEV hdev, bool aborted) {
  std::lock_guard lock(eng::Lock());
  if (aborted) {
    g_aborted.insert(hdev);
  } else {
    g_aborted.erase(hdev);
  }
}

BOOL EngSetDevicePrinter(HDEV hdev, HANDLE printer) {
  std::lock_guard lock(eng::Lock());
  Device* d = Find(hdev);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  d->printer = printer;
  return TRUE;
}

HDEV EngCreateDevice(const DRVFN* fns, ULONG count) {
  if (count > 256 || (count && !fns)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Device d;
  d.fns.assign(fns, fns + count);
  std::lock_guard lock(eng::Lock());
  std::uintptr_t id = g_nextDevice++;
  g_devices.emplace(id, std::move(d));
  return reinterpret_cast<HDEV>(id);
}

BOOL EngSetHalftoneCell(HDEV hdev, const BYTE* cell, ULONG cx, ULONG cy) {
  if (!cell || cx == 0 || cy == 0 || cx > kMaxCellSide || cy > kMaxCellSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto c = std::make_shared<eng::Cell>();
  c->cx = static_cast<LONG>(cx);
  c->cy = static_cast<LONG>(cy);
  c->t.assign(cell, cell + static_cast<size_t>(cx) * cy);
  // Grey 0 is black under every threshold.
  for (auto& t : c->t) t = std::max<BYTE>(t, 1);
  std::lock_guard lock(eng::Lock());
  Device* d = Find(hdev);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  d->cell = std::move(c);
  return TRUE;
}

BOOL EngSetDeviceInfo(HDEV hdev, DHPDEV dhpdev, const GDIINFO* caps, const DEVINFO* info) {
  {
    std::lock_guard lock(eng::Lock());
    Device* d = Find(hdev);
    if (!d) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    d->dhpdev = dhpdev;
    // A style unit of a cosmetic line is denStyleStep / xStyleStep pixels
    // (the steps are equal on this device family's square pixels).
    if (caps && caps->xStyleStep > 0 && caps->denStyleStep > 0 && caps->denStyleStep / caps->xStyleStep <= 4096) {
      d->styleUnit = static_cast<double>(caps->denStyleStep) / caps->xStyleStep;
    }
  }
  if (info && info->hpalDefault) {
    eng::PaletteData p;
    if (eng::GetPalette(info->hpalDefault, &p)) {
      std::lock_guard lock(eng::Lock());
      if (Device* d = Find(hdev)) {
        d->palette = std::move(p);
        d->hasPalette = true;
      }
    }
  }
  if (caps && caps->pHTPatA && caps->cxHTPat && caps->cyHTPat) {
    return EngSetHalftoneCell(hdev, caps->pHTPatA, caps->cxHTPat, caps->cyHTPat);
  }
  return TRUE;
}

void EngDeleteDevice(HDEV hdev) {
  std::lock_guard lock(eng::Lock());
  g_devices.erase(reinterpret_cast<std::uintptr_t>(hdev));
}

}  // namespace plat
