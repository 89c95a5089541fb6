// The registry, kept in the platform store. A key is a row of reg_keys named
// by its full path ("HKLM\software\Quorlen"); values are rows of reg_values.
#include <win/winreg.h>

#include <memory>
#include <mutex>
#include <set>

#include <win/strsafe.h>

#include "internal.h"
#include "store.h"

// Serves the Win32 registry calls from two tables of the platform store. A key handle points to an
// object that holds only a path, so calls other than RegCloseKey first turn the handle into a path
// with PathOf, extend it with Join where a sub key is given, and then look up rows by that path.
// Reads hold the store's mutex; changes run inside Store::Write, which takes it itself. The set of
// open handles has its own mutex, sometimes taken while the store's is held, so the two must not
// be nested the other way round.
struct RegKeyObject {
  std::string path;
};

namespace {

const plat::SchemaPart kRegistrySchema(
    "CREATE TABLE IF NOT EXISTS reg_keys(path TEXT NOT NULL PRIMARY KEY COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS reg_values("
    "  key TEXT NOT NULL COLLATE NOCASE,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY(key, name));");

RegKeyObject g_hklm{"HKLM"};
RegKeyObject g_hkcu{"HKCU"};

std::mutex g_keysMutex;
std::set<RegKeyObject*> g_openKeys;

// The path of a live key, or nothing for a stale or foreign handle.
std::optional<std::string> PathOf(HKEY key) {
  if (key == &g_hklm || key == &g_hkcu) return key->path;
  std::lock_guard lock(g_keysMutex);
  // The pointer is looked up by value and followed only once found, as a closed key's memory is
  // gone. The path is copied out under the lock, so a later RegCloseKey cannot pull it away.
  if (g_openKeys.count(key)) return key->path;
  return std::nullopt;
}

// Joins a sub key to a path: separators folded, empty parts dropped.
std::optional<std::string> Join(const std::string& base, LPCWSTR sub) {
  std::string out = base;
  if (!sub) return out;
  std::string part;
  std::string text = plat::ToUtf8(sub);
  for (size_t i = 0; i <= text.size(); ++i) {
    // The end of the text counts as a separator, to flush the last part: "\software\\Quorlen\" on
    // HKLM gives "HKLM\software\Quorlen".
    if (i == text.size() || text[i] == '\\') {
      if (!part.empty()) out += "\\" + part;
      part.clear();
    } else {
      part += text[i];
    }
  }
  // The limit is on the whole path, base included, in bytes of UTF-8.
  if (out.size() > 32767) return std::nullopt;
  return out;
}

HKEY NewKey(std::string path) {
  auto* k = new RegKeyObject{std::move(path)};
  std::lock_guard lock(g_keysMutex);
  g_openKeys.insert(k);
  return k;
}

bool KeyExists(plat::Store& store, const std::string& path) {
  // The roots count as existing without a row in reg_keys.
  if (path == "HKLM" || path == "HKCU") return true;
  plat::Statement q(store.db(), "SELECT 1 FROM reg_keys WHERE path = ?");
  q.Bind(1, path);
  return q.Step() == SQLITE_ROW;
}

}  // namespace

const HKEY HKEY_LOCAL_MACHINE = &g_hklm;
const HKEY HKEY_CURRENT_USER = &g_hkcu;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto base = PathOf(key);
  if (!base) return ERROR_INVALID_HANDLE;
  auto path = Join(*base, subKey);
  if (!path) return ERROR_INVALID_PARAMETER;
  plat::Store* store = plat::Store::Get();
  if (!store) return ERROR_CANTOPEN;
  std::lock_guard lock(store->mutex());
  // The lookup ignores case, and the new handle keeps the caller's spelling, which later lookups
  // match just as well.
  if (!KeyExists(*store, *path)) return ERROR_FILE_NOT_FOUND;
  *result = NewKey(*path);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM,
                        SECURITY_ATTRIBUTES*, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto base = PathOf(key);
  if (!base) return ERROR_INVALID_HANDLE;
  auto path = Join(*base, subKey);
  if (!path) return ERROR_INVALID_PARAMETER;
  plat::Store* store = plat::Store::Get();
  if (!store) return ERROR_CANTOPEN;
  bool created = false;
  bool ok = store->Write([&] {
    // The base may have been deleted since its handle was opened; creating below it would leave
    // keys without a parent.
    if (!KeyExists(*store, *base)) return false;
    // Every level between base and the new key.
    for (size_t i = base->size() + 1; i <= path->size(); ++i) {
      // Stops at each separator and at the end: from HKLM to "HKLM\a\b" it inserts "HKLM\a" and
      // then "HKLM\a\b". With no sub key the loop does not run, and the key is reported as opened.
      if (i != path->size() && (*path)[i] != '\\') continue;
      plat::Statement ins(store->db(), "INSERT OR IGNORE INTO reg_keys(path) VALUES(?)");
      ins.Bind(1, path->substr(0, i));
      if (ins.Step() != SQLITE_DONE) return false;
      // Overwritten at each level, so the last value tells whether the deepest key is new; an
      // ignored insert counts 0 changes.
      created = sqlite3_changes(store->db()) > 0;
    }
    return true;
  });
  if (!ok) return ERROR_CANTWRITE;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewKey(*path);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (key == &g_hklm || key == &g_hkcu) return ERROR_SUCCESS;
  // Declared before the lock, so the object is deleted after the mutex is released.
  std::unique_ptr<RegKeyObject> owned;
  std::lock_guard lock(g_keysMutex);
  if (!g_openKeys.erase(key)) return ERROR_INVALID_HANDLE;
  owned.reset(key);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* cbData) {
  auto path = PathOf(key);
  if (!path) return ERROR_INVALID_HANDLE;
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  plat::Store* store = plat::Store::Get();
  if (!store) return ERROR_CANTOPEN;
  std::lock_guard lock(store->mutex());
  plat::Statement q(store->db(), "SELECT type, data FROM reg_values WHERE key = ? AND name = ?");
  q.Bind(1, *path).Bind(2, plat::ToUtf8(name ? name : u""));
  // A missing value and a key deleted under an open handle give different errors.
  if (q.Step() != SQLITE_ROW) return KeyExists(*store, *path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  std::vector<BYTE> bytes = q.Blob(1);
  if (type) *type = static_cast<DWORD>(q.Int(0));
  DWORD room = cbData ? *cbData : 0;
  // The full size is reported before the room is checked: an 8-byte value with room for 4 sets
  // *cbData to 8, returns ERROR_MORE_DATA and leaves the buffer untouched.
  if (cbData) *cbData = static_cast<DWORD>(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (room < bytes.size()) return ERROR_MORE_DATA;
  std::copy(bytes.begin(), bytes.end(), data);
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD cbData) {
  auto path = PathOf(key);
  if (!path) return ERROR_INVALID_HANDLE;
  if (!data && cbData) return ERROR_INVALID_PARAMETER;
  if ((type == REG_DWORD && cbData != 4) || (type == REG_QWORD && cbData != 8)) {
    return ERROR_INVALID_PARAMETER;
  }
  plat::Store* store = plat::Store::Get();
  if (!store) return ERROR_CANTOPEN;
  bool ok = store->Write([&] {
    // No foreign key ties reg_values to reg_keys, so without this check a stale handle would store
    // values under a deleted key.
    if (!KeyExists(*store, *path)) return false;
    // Names match without regard to case, so writing "dpi" over "DPI" replaces type and data but
    // keeps the name as first stored.
    plat::Statement up(store->db(),
                       "INSERT INTO reg_values(key, name, type, data) VALUES(?, ?, ?, ?) "
                       "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    up.Bind(1, *path).Bind(2, plat::ToUtf8(name ? name : u"")).Bind(3, type).BindBlob(4, data, cbData);
    return up.Step() == SQLITE_DONE;
  });
  return ok ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
  auto path = PathOf(key);
  if (!path) return ERROR_INVALID_HANDLE;
  plat::Store* store = plat::Store::Get();
  if (!store) return ERROR_CANTOPEN;
  bool found = false;
  bool ok = store->Write([&] {
    plat::Statement del(store->db(), "DELETE FROM reg_values WHERE key = ? AND name = ?");
    del.Bind(1, *path).Bind(2, plat::ToUtf8(name ? name : u""));
    if (del.Step() != SQLITE_DONE) return false;
    // Deleting nothing is still a successful transaction; the count of changes is what tells a
    // missing value.
    found = sqlite3_changes(store->db()) > 0;
    return true;
  });
  if (!ok) return ERROR_CANTWRITE;
  return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
  auto base = PathOf(key);
  if (!base) return ERROR_INVALID_HANDLE;
  auto path = Join(*base, subKey);
  // The roots cannot be deleted, and a path too long for Join gets the same error. A null sub key
  // means the key of the handle itself.
  if (!path || *path == "HKLM" || *path == "HKCU") return ERROR_ACCESS_DENIED;
  plat::Store* store = plat::Store::Get();
  if (!store) return ERROR_CANTOPEN;
  bool found = false;
  bool ok = store->Write([&] {
    // Asked before the deletes, which would make the answer false.
    found = KeyExists(*store, *path);
    // "path" itself and everything below "path\"; LIKE would misread % and _.
    std::string below = *path + "\\";
    // The closing backslash in ?2 keeps "HKLM\ab" out when "HKLM\a" is deleted. The collation is
    // named because the result of substr does not carry the column's.
    plat::Statement dv(store->db(),
                       "DELETE FROM reg_values WHERE key = ?1 OR substr(key, 1, length(?2)) = ?2 COLLATE NOCASE");
    dv.Bind(1, *path).Bind(2, below);
    plat::Statement dk(store->db(),
                       "DELETE FROM reg_keys WHERE path = ?1 OR substr(path, 1, length(?2)) = ?2 COLLATE NOCASE");
    dk.Bind(1, *path).Bind(2, below);
    // If either delete fails, both are rolled back, so values and keys go together.
    return dv.Step() == SQLITE_DONE && dk.Step() == SQLITE_DONE;
  });
  if (!ok) return ERROR_CANTWRITE;
  return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* cchName, DWORD*, LPWSTR, DWORD*,
                      void*) {
  auto path = PathOf(key);
  if (!path) return ERROR_INVALID_HANDLE;
  if (!name || !cchName) return ERROR_INVALID_PARAMETER;
  plat::Store* store = plat::Store::Get();
  if (!store) return ERROR_CANTOPEN;
  std::lock_guard lock(store->mutex());
  std::string below = *path + "\\";
  // Cuts the prefix off and keeps what has no further backslash: below "HKLM\a", "HKLM\a\b" gives
  // "b", while "HKLM\a\b\c" gives "b\c" and is dropped. The index is an offset into the current
  // sorted rows, so adding or deleting keys between calls shifts it.
  plat::Statement q(store->db(),
                    "SELECT substr(path, length(?1) + 1) AS child FROM reg_keys "
                    "WHERE substr(path, 1, length(?1)) = ?1 COLLATE NOCASE "
                    "AND instr(substr(path, length(?1) + 1), '\\') = 0 "
                    "ORDER BY child COLLATE NOCASE LIMIT 1 OFFSET ?2");
  q.Bind(1, below).Bind(2, index);
  if (q.Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
  std::u16string child = plat::FromUtf8(q.Text(0));
  // *cchName comes in as room with the terminator and goes out as length without it: "abc" needs 4
  // and returns 3. When the room is short, it is left unchanged.
  if (child.size() >= *cchName) return ERROR_MORE_DATA;
  std::char_traits<char16_t>::copy(name, child.data(), child.size());
  name[child.size()] = 0;
  *cchName = static_cast<DWORD>(child.size());
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* cchName, DWORD*, DWORD* type,
                      BYTE* data, DWORD* cbData) {
  auto path = PathOf(key);
  if (!path) return ERROR_INVALID_HANDLE;
  if (!name || !cchName) return ERROR_INVALID_PARAMETER;
  plat::Store* store = plat::Store::Get();
  if (!store) return ERROR_CANTOPEN;
  std::lock_guard lock(store->mutex());
  plat::Statement q(store->db(),
                    "SELECT name, type, data FROM reg_values WHERE key = ? "
                    "ORDER BY name COLLATE NOCASE LIMIT 1 OFFSET ?");
  q.Bind(1, *path).Bind(2, index);
  if (q.Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
  std::u16string n = plat::FromUtf8(q.Text(0));
  std::vector<BYTE> bytes = q.Blob(2);
  if (n.size() >= *cchName) return ERROR_MORE_DATA;
  std::char_traits<char16_t>::copy(name, n.data(), n.size());
  name[n.size()] = 0;
  *cchName = static_cast<DWORD>(n.size());
  if (type) *type = static_cast<DWORD>(q.Int(1));
  if (cbData) {
    DWORD room = *cbData;
    *cbData = static_cast<DWORD>(bytes.size());
    if (data) {
      // By now the name, type and needed size are already written, so only the data is missing
      // from the answer.
      if (room < bytes.size()) return ERROR_MORE_DATA;
      std::copy(bytes.begin(), bytes.end(), data);
    }
  }
  return ERROR_SUCCESS;
}
