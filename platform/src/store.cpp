// Opening, creating and migrating the platform store.
#include "store.h"

#include <memory>

#include <plat/state.h>

#include "internal.h"

namespace plat {
namespace {

std::mutex g_storeMutex;
std::unique_ptr<Store> g_store;
unsigned g_storeGeneration = 0;  // of the state root g_store belongs to

std::vector<const char*>& SchemaParts() {
  static std::vector<const char*> parts;
  return parts;
}

}  // namespace

SchemaPart::SchemaPart(const char* sql) { SchemaParts().push_back(sql); }

Statement::Statement(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int i, std::string_view text) {
  if (stmt_) sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::Bind(int i, std::int64_t v) {
  if (stmt_) sqlite3_bind_int64(stmt_, i, v);
  return *this;
}

Statement& Statement::BindBlob(int i, const void* data, size_t size) {
  if (stmt_) sqlite3_bind_blob(stmt_, i, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
  return *this;
}

int Statement::Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }

std::string Statement::Text(int col) {
  const unsigned char* t = sqlite3_column_text(stmt_, col);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
           : std::string();
}

std::int64_t Statement::Int(int col) { return sqlite3_column_int64(stmt_, col); }

std::vector<BYTE> Statement::Blob(int col) {
  const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
}

bool Store::Exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Store::Migrate() {
  return Write([&] {
    for (const char* sql : SchemaParts()) {
      if (!Exec(sql)) return false;
    }
    // The shared documents folder, where the driver code looks for it.
    const char* shellFolders =
        "HKLM\\software\\microsoft\\windows\\currentversion\\explorer\\shell folders";
    std::string path = shellFolders;
    for (size_t i = 0; i <= path.size(); ++i) {
      if (i == path.size() || path[i] == '\\') {
        Statement k(db_, "INSERT OR IGNORE INTO reg_keys(path) VALUES(?)");
        k.Bind(1, path.substr(0, i));
        if (k.Step() != SQLITE_DONE) return false;
      }
    }
    std::u16string docs = FromUtf8(SharedDocumentsDir());
    docs += u'\0';
    Statement value(db_,
                    "INSERT OR IGNORE INTO reg_values(key, name, type, data) VALUES(?, ?, 1, ?)");
    value.Bind(1, path).Bind(2, "Common Documents").BindBlob(3, docs.data(), docs.size() * 2);
    return value.Step() == SQLITE_DONE;
  });
}

Store* Store::Get() {
  std::lock_guard lock(g_storeMutex);
  unsigned generation = StateRootGeneration();
  if (g_store && g_storeGeneration == generation) return g_store.get();
  g_store.reset();
  std::string path = StateRoot() + "spooler.db";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 15000);
  std::unique_ptr<Store> store(new Store(db));
  store->Exec("PRAGMA journal_mode=WAL");
  store->Exec("PRAGMA synchronous=NORMAL");
  if (!store->Migrate()) return nullptr;
  g_store = std::move(store);
  g_storeGeneration = generation;
  return g_store.get();
}

DWORD Store::InsertNew(const char* sql, const std::function<void(Statement&)>& bind) {
  bool exists = false;
  bool ok = Write([&] {
    Statement ins(db_, sql);
    bind(ins);
    if (ins.Step() != SQLITE_DONE) return false;
    exists = sqlite3_changes(db_) == 0;
    return !exists;
  });
  return ok ? ERROR_SUCCESS : exists ? ERROR_ALREADY_EXISTS : ERROR_CANTWRITE;
}

DWORD Store::InsertNewRow(const char* sql, const std::function<void(Statement&)>& bind) {
  Store* store = Get();
  return store ? store->InsertNew(sql, bind) : ERROR_CANTOPEN;
}

Store::~Store() { sqlite3_close(db_); }

}  // namespace plat
