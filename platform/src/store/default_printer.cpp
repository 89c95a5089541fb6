// The default printer: one name in the store. A default whose printer was
// removed is no default.
#include <win/winspool.h>

#include <plat/state.h>

#include "internal.h"
#include "store.h"

namespace {

// Keeps the default printer as a single row of the platform store and serves the Win32 calls that
// read and set it. The schema part registers itself during static initialization, so opening the
// store finds or creates the table. Setting checks the name against the printers table, and
// reading joins to that table again.
const plat::SchemaPart kDefaultSchema(
    "CREATE TABLE IF NOT EXISTS default_printer("
    "  id INTEGER PRIMARY KEY CHECK(id = 1),"
    "  name TEXT NOT NULL COLLATE NOCASE);");

}  // namespace

BOOL GetDefaultPrinterW(LPWSTR buf, DWORD* size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  plat::Store* store = plat::Store::Get();
  if (!store) {
    SetLastError(ERROR_CANTOPEN);
    return FALSE;
  }
  std::string name;
  {
    std::lock_guard lock(store->mutex());
    plat::Statement q(store->db(),
                      "SELECT p.name FROM default_printer d JOIN printers p ON p.name = d.name WHERE d.id = 1");
    if (q.Step() != SQLITE_ROW) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    name = q.Text(0);
  }
  std::u16string wide = plat::FromUtf8(name);
  DWORD need = static_cast<DWORD>(wide.size() + 1);
  // Sizes count UTF-16 units with the terminator: for "Office" a null buffer or a *size of 6 gets
  // 7 back.
  if (!buf || *size < need) {
    *size = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(wide.begin(), wide.end(), buf);
  buf[wide.size()] = 0;
  *size = need;
  return TRUE;
}

BOOL SetDefaultPrinterW(LPCWSTR name) {
  plat::Store* store = plat::Store::Get();
  if (!store) {
    SetLastError(ERROR_CANTOPEN);
    return FALSE;
  }
  std::string utf8 = name ? plat::ToUtf8(name) : std::string();
  bool known = false;
  bool ok = store->Write([&] {
    // A null name has become an empty one above; either clears the default.
    if (utf8.empty()) {
      plat::Statement del(store->db(), "DELETE FROM default_printer");
      known = true;
      return del.Step() == SQLITE_DONE;
    }
    plat::Statement q(store->db(), "SELECT name FROM printers WHERE name = ?");
    q.Bind(1, utf8);
    // Returns true with nothing written, so that an unknown name is told apart from a failed
    // write.
    if (q.Step() != SQLITE_ROW) return true;
    known = true;
    // The spelling of the printers table is kept, not the caller's.
    std::string stored = q.Text(0);
    plat::Statement up(store->db(), "INSERT OR REPLACE INTO default_printer(id, name) VALUES(1, ?)");
    up.Bind(1, stored);
    return up.Step() == SQLITE_DONE;
  });
  if (!ok) {
    SetLastError(ERROR_CANTWRITE);
    return FALSE;
  }
  if (!known) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  return TRUE;
}
