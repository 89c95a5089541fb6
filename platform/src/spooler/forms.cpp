// The spooler's forms, kept in the platform store. The standard forms of a
// spooler are seeded when the store is opened.
#include <win/winspool_forms.h>

#include <string>
#include <vector>

#include <win/winspool.h>

#include "internal.h"
#include "store.h"

namespace {

// Sizes in thousandths of a millimetre; the imageable area of a built-in
// form is the whole sheet. Seeding is idempotent (INSERT OR IGNORE).
const plat::SchemaPart kFormsSchema(
    "CREATE TABLE IF NOT EXISTS forms("
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    "  flags INTEGER NOT NULL,"
    "  cx INTEGER NOT NULL, cy INTEGER NOT NULL,"
    "  left_ INTEGER NOT NULL, top_ INTEGER NOT NULL,"
    "  right_ INTEGER NOT NULL, bottom_ INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO forms(name, flags, cx, cy, left_, top_, right_, bottom_) VALUES"
    " ('Letter', 1, 215900, 279400, 0, 0, 215900, 279400),"
    " ('Letter Small', 1, 215900, 279400, 0, 0, 215900, 279400),"
    " ('Tabloid', 1, 279400, 431800, 0, 0, 279400, 431800),"
    " ('Ledger', 1, 431800, 279400, 0, 0, 431800, 279400),"
    " ('Legal', 1, 215900, 355600, 0, 0, 215900, 355600),"
    " ('Statement', 1, 139700, 215900, 0, 0, 139700, 215900),"
    " ('Executive', 1, 184150, 266700, 0, 0, 184150, 266700),"
    " ('A3', 1, 297000, 420000, 0, 0, 297000, 420000),"
    " ('A4', 1, 210000, 297000, 0, 0, 210000, 297000),"
    " ('A4 Small', 1, 210000, 297000, 0, 0, 210000, 297000),"
    " ('A5', 1, 148000, 210000, 0, 0, 148000, 210000),"
    " ('A6', 1, 105000, 148000, 0, 0, 105000, 148000),"
    " ('B4 (JIS)', 1, 257000, 364000, 0, 0, 257000, 364000),"
    " ('B5 (JIS)', 1, 182000, 257000, 0, 0, 182000, 257000),"
    " ('B6 (JIS)', 1, 128000, 182000, 0, 0, 128000, 182000),"
    " ('Folio', 1, 215900, 330200, 0, 0, 215900, 330200),"
    " ('Quarto', 1, 215000, 275000, 0, 0, 215000, 275000),"
    " ('10x14', 1, 254000, 355600, 0, 0, 254000, 355600),"
    " ('11x17', 1, 279400, 431800, 0, 0, 279400, 431800),"
    " ('Note', 1, 215900, 279400, 0, 0, 215900, 279400),"
    " ('Envelope #9', 1, 98425, 225425, 0, 0, 98425, 225425),"
    " ('Envelope #10', 1, 104775, 241300, 0, 0, 104775, 241300),"
    " ('Envelope DL', 1, 110000, 220000, 0, 0, 110000, 220000),"
    " ('Envelope C5', 1, 162000, 229000, 0, 0, 162000, 229000),"
    " ('Envelope C4', 1, 229000, 324000, 0, 0, 229000, 324000),"
    " ('Envelope B5', 1, 176000, 250000, 0, 0, 176000, 250000),"
    " ('Envelope Monarch', 1, 98425, 190500, 0, 0, 98425, 190500),"
    " ('Japanese Postcard', 1, 100000, 148000, 0, 0, 100000, 148000),"
    " ('16K 197 x 273 mm', 1, 197000, 273000, 0, 0, 197000, 273000),"
    " ('8K 273 x 394 mm', 1, 273000, 394000, 0, 0, 273000, 394000);");

// Counted in UTF-16 units without the terminator: AddFormW takes a name of 63 units and turns down
// one of 64.
constexpr size_t kMaxFormName = 63;

// One row of the forms table, copied out so that EnumFormsW can measure and fill its buffer after
// the store's lock is released. QueryForms fills the fields by position, so their order must match
// its SELECT list.
struct FormRow {
  std::u16string name;
  DWORD flags;
  LONG cx, cy, left, top, right, bottom;
};

// A printer handle is valid when the spooler can still describe it.
bool ValidPrinter(HANDLE printer) {
  DWORD needed = 0;
  // With no buffer given, a live handle is expected to fail with ERROR_INSUFFICIENT_BUFFER, and
  // that failure counts as proof of validity; any other error does not. A null handle skips the
  // call and returns false.
  if (!printer || GetPrinterW(printer, 2, nullptr, 0, &needed)) return printer != nullptr;
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// Reads the whole table under the store's mutex. Sorting by seq, which grows with each insert,
// lists the forms in the order they were added.
std::vector<FormRow> QueryForms(plat::Store& store) {
  std::lock_guard lock(store.mutex());
  plat::Statement q(store.db(),
                    "SELECT name, flags, cx, cy, left_, top_, right_, bottom_ FROM forms ORDER BY seq");
  std::vector<FormRow> rows;
  while (q.Step() == SQLITE_ROW) {
    rows.push_back({plat::FromUtf8(q.Text(0)), static_cast<DWORD>(q.Int(1)),
                    static_cast<LONG>(q.Int(2)), static_cast<LONG>(q.Int(3)),
                    static_cast<LONG>(q.Int(4)), static_cast<LONG>(q.Int(5)),
                    static_cast<LONG>(q.Int(6)), static_cast<LONG>(q.Int(7))});
  }
  return rows;
}

}  // namespace

// Meant to be called twice: first with no buffer to learn the size from needed, then with a buffer
// of at least that size. The structures stand in a row at the front and the names they point to
// lie behind them in the same buffer, so the pointers hold only as long as the buffer stays in
// place.
BOOL EnumFormsW(HANDLE printer, DWORD level, BYTE* buf, DWORD cb, DWORD* needed, DWORD* returned) {
  if (!needed || !returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *needed = 0;
  *returned = 0;
  if (!ValidPrinter(printer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (level != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  plat::Store* store = plat::Store::Get();
  if (!store) {
    SetLastError(ERROR_CANTOPEN);
    return FALSE;
  }
  std::vector<FormRow> rows = QueryForms(*store);
  size_t total = rows.size() * sizeof(FORM_INFO_1W);
  for (const auto& r : rows) total += (r.name.size() + 1) * sizeof(WCHAR);
  *needed = static_cast<DWORD>(total);
  // The size has already been stored in needed, so a caller that fails here knows how much to
  // allocate.
  if (!buf || cb < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Names are laid down from the back, measured from total and not from cb. For two forms "A4" and
  // "A5" with structures of S bytes, total is 2S + 12: the first name goes to 2S + 6, the second
  // to 2S, just behind the structures. The sum above and this loop must count the same bytes, or
  // names would overwrite structures.
  size_t end = total;
  for (size_t i = 0; i < rows.size(); ++i) {
    const FormRow& r = rows[i];
    end -= (r.name.size() + 1) * sizeof(WCHAR);
    auto* name = reinterpret_cast<LPWSTR>(buf + end);
    std::char_traits<char16_t>::copy(name, r.name.c_str(), r.name.size() + 1);
    auto* info = reinterpret_cast<FORM_INFO_1W*>(buf) + i;
    info->Flags = r.flags;
    info->pName = name;
    info->Size = {r.cx, r.cy};
    info->ImageableArea = {r.left, r.top, r.right, r.bottom};
  }
  *returned = static_cast<DWORD>(rows.size());
  return TRUE;
}

// Adds a form of the caller's, never a built-in one: only FORM_USER and FORM_PRINTER pass as
// flags, so DeleteFormW can later remove whatever was added here.
BOOL AddFormW(HANDLE printer, DWORD level, BYTE* form) {
  auto* info = reinterpret_cast<FORM_INFO_1W*>(form);
  if (!ValidPrinter(printer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The null tests come first because the later conditions read through info and pName.
  if (level != 1 || !info || !info->pName || !info->pName[0] || info->Size.cx <= 0 ||
      info->Size.cy <= 0 || (info->Flags != FORM_USER && info->Flags != FORM_PRINTER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string name(info->pName);
  if (name.size() > kMaxFormName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The name column is unique without regard to ASCII case, so adding "a4" beside the seeded "A4"
  // inserts nothing.
  DWORD rc = plat::Store::InsertNewRow(
      "INSERT OR IGNORE INTO forms(name, flags, cx, cy, left_, top_, right_, bottom_) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
      [&](plat::Statement& ins) {
        ins.Bind(1, plat::ToUtf8(name))
            .Bind(2, info->Flags)
            .Bind(3, info->Size.cx)
            .Bind(4, info->Size.cy)
            .Bind(5, info->ImageableArea.left)
            .Bind(6, info->ImageableArea.top)
            .Bind(7, info->ImageableArea.right)
            .Bind(8, info->ImageableArea.bottom);
      });
  if (rc != ERROR_SUCCESS) {
    // A name already taken is reported to the caller as ERROR_FILE_EXISTS; other codes pass
    // through unchanged.
    SetLastError(rc == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : rc);
    return FALSE;
  }
  return TRUE;
}

// Looks the form up and deletes it within one Write callback. The callback leaves its reason in
// error, which is turned into the last error once Write has returned.
BOOL DeleteFormW(HANDLE printer, LPCWSTR name) {
  if (!ValidPrinter(printer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  plat::Store* store = plat::Store::Get();
  if (!store) {
    SetLastError(ERROR_CANTOPEN);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  bool ok = store->Write([&] {
    // The comparison uses the column's NOCASE collation, so "my form" also finds "My Form".
    plat::Statement q(store->db(), "SELECT flags FROM forms WHERE name = ?");
    q.Bind(1, plat::ToUtf8(name));
    if (q.Step() != SQLITE_ROW) {
      error = ERROR_INVALID_FORM_NAME;
      return false;
    }
    // Seeded forms stay: they carry this flag, and seeding would bring a deleted one back the next
    // time the store is opened.
    if (static_cast<DWORD>(q.Int(0)) & FORM_BUILTIN) {
      error = ERROR_INVALID_PARAMETER;
      return false;
    }
    plat::Statement del(store->db(), "DELETE FROM forms WHERE name = ?");
    del.Bind(1, plat::ToUtf8(name));
    if (del.Step() != SQLITE_DONE) {
      error = ERROR_CANTWRITE;
      return false;
    }
    return true;
  });
  // If Write fails without the callback having set a reason, error is still ERROR_SUCCESS, so
  // ERROR_CANTWRITE stands in for it.
  if (!ok) SetLastError(error == ERROR_SUCCESS ? ERROR_CANTWRITE : error);
  return ok ? TRUE : FALSE;
}
