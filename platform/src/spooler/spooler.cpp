// The print spooler's printers and printer data, kept in the platform store.
#include <win/winspool.h>

#include <memory>
#include <mutex>
#include <set>

#include <win/strsafe.h>
#include <win/winspool_jobs.h>

#include "internal.h"
#include "ports.h"
#include "store.h"

namespace {

const plat::SchemaPart kPrinterSchema(
    "CREATE TABLE IF NOT EXISTS printers("
    "  name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
    "  driver TEXT NOT NULL,"
    "  port TEXT NOT NULL,"
    "  comment TEXT NOT NULL DEFAULT '',"
    "  location TEXT NOT NULL DEFAULT '',"
    "  attributes INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS printer_data("
    "  printer TEXT NOT NULL COLLATE NOCASE,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY(printer, name));");

// The status a status monitor set for each printer (SetPrinterW).
const plat::SchemaPart kPrinterStatusSchema(
    "CREATE TABLE IF NOT EXISTS printer_status("
    "  printer TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
    "  status INTEGER NOT NULL);");

struct PrinterObject {
  std::string name;  // as stored
  void (*end)(HANDLE) = nullptr;  // what ends with the handle (its job)
};

std::mutex g_printersMutex;
std::set<PrinterObject*> g_openPrinters;

std::optional<std::string> NameOf(HANDLE printer) {
  std::lock_guard lock(g_printersMutex);
  auto* p = static_cast<PrinterObject*>(printer);
  if (!g_openPrinters.count(p)) return std::nullopt;
  return p->name;
}

}  // namespace

std::optional<std::string> plat::PrinterNameOf(HANDLE printer) { return NameOf(printer); }

void plat::EndWithPrinter(HANDLE printer, void (*end)(HANDLE printer)) {
  std::lock_guard lock(g_printersMutex);
  auto* p = static_cast<PrinterObject*>(printer);
  if (g_openPrinters.count(p)) p->end = end;
}

namespace {

struct PrinterRow {
  std::string name, driver, port, comment, location;
  DWORD attributes = 0;
};

std::vector<PrinterRow> QueryPrinters(plat::Store& store, const std::string* only) {
  std::lock_guard lock(store.mutex());
  plat::Statement q(store.db(),
                    only ? "SELECT name, driver, port, comment, location, attributes FROM printers "
                           "WHERE name = ?"
                         : "SELECT name, driver, port, comment, location, attributes FROM printers "
                           "ORDER BY name COLLATE NOCASE");
  if (only) q.Bind(1, *only);
  std::vector<PrinterRow> rows;
  while (q.Step() == SQLITE_ROW) {
    rows.push_back({q.Text(0), q.Text(1), q.Text(2), q.Text(3), q.Text(4),
                    static_cast<DWORD>(q.Int(5))});
  }
  return rows;
}

DWORD StoredPrinterStatus(plat::Store& store, const std::string& printer) {
  std::lock_guard lock(store.mutex());
  plat::Statement q(store.db(), "SELECT status FROM printer_status WHERE printer = ?");
  q.Bind(1, printer);
  return q.Step() == SQLITE_ROW ? static_cast<DWORD>(q.Int(0)) : 0;
}

size_t Info2Strings(const PrinterRow& r) {
  return plat::InfoPacker::Bytes(r.name) + plat::InfoPacker::Bytes(r.port) +
         plat::InfoPacker::Bytes(r.driver) + plat::InfoPacker::Bytes(r.comment) +
         plat::InfoPacker::Bytes(r.location) + plat::InfoPacker::Bytes("") +
         plat::InfoPacker::Bytes("winprint") + plat::InfoPacker::Bytes("RAW");
}

void FillInfo2(const PrinterRow& r, PRINTER_INFO_2W* info, plat::InfoPacker& packer) {
  *info = PRINTER_INFO_2W{};
  info->pPrinterName = packer.Put(r.name);
  info->pPortName = packer.Put(r.port);
  info->pDriverName = packer.Put(r.driver);
  info->pComment = packer.Put(r.comment);
  info->pLocation = packer.Put(r.location);
  info->pShareName = packer.Put("");
  info->pPrintProcessor = packer.Put("winprint");
  info->pDatatype = packer.Put("RAW");
  info->Attributes = r.attributes;
  info->Priority = 1;
  info->DefaultPriority = 1;
}

struct PRINTER_INFO_4W_ {
  LPWSTR pPrinterName;
  LPWSTR pServerName;
  DWORD Attributes;
};

bool ValidPrinterName(const std::u16string& name) {
  return !name.empty() && name.size() <= 220 && name.find_first_of(u",\\!") == std::u16string::npos;
}

}  // namespace

BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* defaults) {
  if (!printer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *printer = nullptr;
  // ",XcvMonitor ..." and ",XcvPort ..." open a port monitor's transceiver.
  if (name && name[0] == u',') return plat::OpenXcvHandle(name, printer, defaults) ? TRUE : FALSE;
  plat::Store* store = plat::Store::Get();
  if (!name || !store) {
    SetLastError(name ? ERROR_CANTOPEN : ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  std::string n = plat::ToUtf8(name);
  auto rows = QueryPrinters(*store, &n);
  if (rows.empty()) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  auto* p = new PrinterObject{rows[0].name};
  std::lock_guard lock(g_printersMutex);
  g_openPrinters.insert(p);
  *printer = p;
  return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
  std::lock_guard lock(g_printersMutex);
  auto* p = static_cast<PrinterObject*>(printer);
  if (!g_openPrinters.erase(p)) {
    if (plat::CloseXcvHandle(printer)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (p->end) p->end(printer);
  delete p;
  return TRUE;
}

HANDLE AddPrinterW(LPWSTR, DWORD level, BYTE* info) {
  auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info);
  if (level != 2 || !pi || !pi->pPrinterName || !pi->pDriverName || !pi->pPortName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!ValidPrinterName(pi->pPrinterName)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  DWORD rc = plat::Store::InsertNewRow(
      "INSERT OR IGNORE INTO printers(name, driver, port, comment, location, attributes) "
      "VALUES(?, ?, ?, ?, ?, ?)",
      [&](plat::Statement& ins) {
        ins.Bind(1, plat::ToUtf8(pi->pPrinterName))
            .Bind(2, plat::ToUtf8(pi->pDriverName))
            .Bind(3, plat::ToUtf8(pi->pPortName))
            .Bind(4, plat::ToUtf8(pi->pComment))
            .Bind(5, plat::ToUtf8(pi->pLocation))
            .Bind(6, pi->Attributes);
      });
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc == ERROR_ALREADY_EXISTS ? ERROR_PRINTER_ALREADY_EXISTS : rc);
    return nullptr;
  }
  HANDLE h = nullptr;
  OpenPrinterW(pi->pPrinterName, &h, nullptr);
  return h;
}

BOOL DeletePrinter(HANDLE printer) {
  auto name = NameOf(printer);
  plat::Store* store = plat::Store::Get();
  if (!name || !store) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  bool ok = store->Write([&] {
    plat::Statement dd(store->db(), "DELETE FROM printer_data WHERE printer = ?");
    dd.Bind(1, *name);
    plat::Statement dp(store->db(), "DELETE FROM printers WHERE name = ?");
    dp.Bind(1, *name);
    plat::Statement ds(store->db(), "DELETE FROM printer_status WHERE printer = ?");
    ds.Bind(1, *name);
    return dd.Step() == SQLITE_DONE && dp.Step() == SQLITE_DONE && ds.Step() == SQLITE_DONE;
  });
  if (!ok) SetLastError(ERROR_CANTWRITE);
  return ok ? TRUE : FALSE;
}

BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buf, DWORD cb, DWORD* needed) {
  auto name = NameOf(printer);
  plat::Store* store = plat::Store::Get();
  if (!name || !store || !needed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (level != 2) {
    SetLastError(ERROR_INVALID_PARAMETER);  // only level 2 is kept
    return FALSE;
  }
  auto rows = QueryPrinters(*store, &*name);
  if (rows.empty()) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  *needed = static_cast<DWORD>(sizeof(PRINTER_INFO_2W) + Info2Strings(rows[0]));
  if (!buf || cb < *needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  plat::InfoPacker packer(buf, *needed);
  FillInfo2(rows[0], reinterpret_cast<PRINTER_INFO_2W*>(buf), packer);
  reinterpret_cast<PRINTER_INFO_2W*>(buf)->Status = StoredPrinterStatus(*store, *name);
  // Jobs in the queue: those not yet printed, deleted or failed.
  std::lock_guard lock(store->mutex());
  plat::Statement q(store->db(), "SELECT count(*) FROM jobs WHERE printer = ? AND (status & ?) = 0");
  q.Bind(1, *name).Bind(2, JOB_STATUS_PRINTED | JOB_STATUS_DELETED | JOB_STATUS_COMPLETE | JOB_STATUS_ERROR);
  if (q.Step() == SQLITE_ROW) reinterpret_cast<PRINTER_INFO_2W*>(buf)->cJobs = static_cast<DWORD>(q.Int(0));
  return TRUE;
}

BOOL SetPrinterW(HANDLE printer, DWORD level, BYTE* info, DWORD command) {
  auto name = plat::PrinterNameOf(printer);
  plat::Store* store = plat::Store::Get();
  if (!name || !store) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (level != 0 || command != PRINTER_CONTROL_SET_STATUS || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD status = *reinterpret_cast<const DWORD*>(info);
  bool ok = store->Write([&] {
    plat::Statement up(store->db(), "INSERT OR REPLACE INTO printer_status(printer, status) VALUES(?, ?)");
    up.Bind(1, *name).Bind(2, status);
    return up.Step() == SQLITE_DONE;
  });
  if (!ok) SetLastError(ERROR_CANTWRITE);
  return ok ? TRUE : FALSE;
}

BOOL EnumPrintersW(DWORD, LPWSTR, DWORD level, BYTE* buf, DWORD cb, DWORD* needed, DWORD* returned) {
  plat::Store* store = plat::Store::Get();
  if (!needed || !returned || !store || (level != 2 && level != 4)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *returned = 0;
  auto rows = QueryPrinters(*store, nullptr);
  size_t recordSize = level == 2 ? sizeof(PRINTER_INFO_2W) : sizeof(PRINTER_INFO_4W_);
  size_t total = recordSize * rows.size();
  for (const auto& r : rows) {
    total += level == 2 ? Info2Strings(r) : plat::InfoPacker::Bytes(r.name) + plat::InfoPacker::Bytes("");
  }
  *needed = static_cast<DWORD>(total);
  if (!buf || cb < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  plat::InfoPacker packer(buf, *needed);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (level == 2) {
      FillInfo2(rows[i], reinterpret_cast<PRINTER_INFO_2W*>(buf) + i, packer);
    } else {
      auto* info = reinterpret_cast<PRINTER_INFO_4W_*>(buf) + i;
      info->pPrinterName = packer.Put(rows[i].name);
      info->pServerName = packer.Put("");
      info->Attributes = rows[i].attributes;
    }
  }
  *returned = static_cast<DWORD>(rows.size());
  return TRUE;
}

DWORD GetPrinterDataW(HANDLE printer, LPCWSTR name, DWORD* type, BYTE* data, DWORD cb, DWORD* needed) {
  auto printerName = NameOf(printer);
  if (!printerName) return ERROR_INVALID_HANDLE;
  if (!name || !needed) return ERROR_INVALID_PARAMETER;
  plat::Store* store = plat::Store::Get();
  if (!store) return ERROR_CANTOPEN;
  std::lock_guard lock(store->mutex());
  plat::Statement q(store->db(), "SELECT type, data FROM printer_data WHERE printer = ? AND name = ?");
  q.Bind(1, *printerName).Bind(2, plat::ToUtf8(name));
  if (q.Step() != SQLITE_ROW) return ERROR_FILE_NOT_FOUND;
  std::vector<BYTE> bytes = q.Blob(1);
  if (type) *type = static_cast<DWORD>(q.Int(0));
  *needed = static_cast<DWORD>(bytes.size());
  // An empty value fits any buffer, even none.
  if (cb < bytes.size() || (!data && !bytes.empty())) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), data);
  return ERROR_SUCCESS;
}

DWORD SetPrinterDataW(HANDLE printer, LPCWSTR name, DWORD type, const BYTE* data, DWORD cb) {
  auto printerName = NameOf(printer);
  if (!printerName) return ERROR_INVALID_HANDLE;
  if (!name || !*name || (!data && cb)) return ERROR_INVALID_PARAMETER;
  if ((type == REG_DWORD && cb != 4) || (type == REG_QWORD && cb != 8)) return ERROR_INVALID_PARAMETER;
  plat::Store* store = plat::Store::Get();
  if (!store) return ERROR_CANTOPEN;
  bool ok = store->Write([&] {
    plat::Statement up(store->db(),
                       "INSERT INTO printer_data(printer, name, type, data) VALUES(?, ?, ?, ?) "
                       "ON CONFLICT(printer, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    up.Bind(1, *printerName).Bind(2, plat::ToUtf8(name)).Bind(3, type).BindBlob(4, data, cb);
    return up.Step() == SQLITE_DONE;
  });
  return ok ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR name) {
  auto printerName = NameOf(printer);
  if (!printerName) return ERROR_INVALID_HANDLE;
  if (!name) return ERROR_INVALID_PARAMETER;
  plat::Store* store = plat::Store::Get();
  if (!store) return ERROR_CANTOPEN;
  bool found = false;
  bool ok = store->Write([&] {
    plat::Statement del(store->db(), "DELETE FROM printer_data WHERE printer = ? AND name = ?");
    del.Bind(1, *printerName).Bind(2, plat::ToUtf8(name));
    if (del.Step() != SQLITE_DONE) return false;
    found = sqlite3_changes(store->db()) > 0;
    return true;
  });
  if (!ok) return ERROR_CANTWRITE;
  return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

DWORD EnumPrinterDataW(HANDLE printer, DWORD index, LPWSTR valueName, DWORD cbValueName,
                       DWORD* cbValueNameNeeded, DWORD* type, BYTE* data, DWORD cbData,
                       DWORD* cbDataNeeded) {
  auto printerName = NameOf(printer);
  if (!printerName) return ERROR_INVALID_HANDLE;
  if (!cbValueNameNeeded || !cbDataNeeded) return ERROR_INVALID_PARAMETER;
  plat::Store* store = plat::Store::Get();
  if (!store) return ERROR_CANTOPEN;
  std::lock_guard lock(store->mutex());
  if (cbValueName == 0 && cbData == 0) {
    // The largest sizes, so that one buffer fits every value.
    plat::Statement q(store->db(),
                      "SELECT name, length(data) FROM printer_data WHERE printer = ?");
    q.Bind(1, *printerName);
    DWORD maxName = 0, maxData = 0;
    bool any = false;
    while (q.Step() == SQLITE_ROW) {
      any = true;
      maxName = std::max<DWORD>(maxName, static_cast<DWORD>((plat::FromUtf8(q.Text(0)).size() + 1) * 2));
      maxData = std::max<DWORD>(maxData, static_cast<DWORD>(q.Int(1)));
    }
    *cbValueNameNeeded = maxName;
    *cbDataNeeded = maxData;
    return any ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
  }
  plat::Statement q(store->db(),
                    "SELECT name, type, data FROM printer_data WHERE printer = ? "
                    "ORDER BY name COLLATE NOCASE LIMIT 1 OFFSET ?");
  q.Bind(1, *printerName).Bind(2, index);
  if (q.Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
  std::u16string n = plat::FromUtf8(q.Text(0));
  std::vector<BYTE> bytes = q.Blob(2);
  *cbValueNameNeeded = static_cast<DWORD>((n.size() + 1) * 2);
  *cbDataNeeded = static_cast<DWORD>(bytes.size());
  if (type) *type = static_cast<DWORD>(q.Int(1));
  if (!valueName || cbValueName < *cbValueNameNeeded || (cbData < bytes.size()) ||
      (!data && !bytes.empty())) {
    return ERROR_MORE_DATA;
  }
  std::char_traits<char16_t>::copy(valueName, n.c_str(), n.size() + 1);
  std::copy(bytes.begin(), bytes.end(), data);
  return ERROR_SUCCESS;
}
