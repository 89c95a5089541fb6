// The platform store: one SQLite database under the state root holding the
// spooler's printers and printer data and the registry. WAL mode and a busy
// time-out make it safe for several processes at once.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <win/windef.h>

namespace plat {

// One prepared statement; binds by position (1-based), steps, finalizes.
// Statements on a store's connection are kept prepared when done with and
// taken again by the next Statement of the same text: preparing costs more
// than running most of the store's queries.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, std::string_view text);
  Statement& Bind(int i, std::int64_t v);
  Statement& BindBlob(int i, const void* data, size_t size);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  std::string Text(int col);
  std::int64_t Int(int col);
  std::vector<BYTE> Blob(int col);
  bool ok() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  std::string sql_;
};

// A piece of the schema owned by one area of the platform (printers,
// registry, forms, ports, jobs, ...). Statements must be idempotent
// ("CREATE TABLE IF NOT EXISTS"); all run in one transaction whenever a
// process opens the store. Declare one per area at namespace scope:
//   static const plat::SchemaPart kFormsSchema("CREATE TABLE IF NOT EXISTS forms(...)");
struct SchemaPart {
  explicit SchemaPart(const char* sql);
};

class Store {
 public:
  // The store of the current state root, opened on first use: read-only
  // while only read (so that a read-only root still reads), read-write from
  // the first Write on; created when missing. Null when the database cannot
  // be used; StoreProblem() then says why.
  static Store* Get();

  sqlite3* db() const { return db_.load(); }
  std::recursive_mutex& mutex() { return mutex_; }

  // Runs fn inside one write transaction; false (and rolled back) when fn
  // returns false or the database refuses. Inside a transaction that is
  // already open (plat::StoreTransaction) it nests as a savepoint, so that a
  // failing call undoes only its own part and the outer one decides.
  template <typename F>
  bool Write(F fn) {
    std::lock_guard lock(mutex_);
    if (!Writable()) return false;
    bool nested = !sqlite3_get_autocommit(db());
    if (!Exec(nested ? "SAVEPOINT plat_write" : "BEGIN IMMEDIATE")) return false;
    const char* undo = nested ? "ROLLBACK TO plat_write; RELEASE plat_write" : "ROLLBACK";
    if (!fn()) {
      Exec(undo);
      return false;
    }
    if (!Exec(nested ? "RELEASE plat_write" : "COMMIT")) {
      Exec(undo);
      return false;
    }
    return true;
  }

  bool Exec(const char* sql);

  // Turns a store opened for reading into a read-write one; false (with
  // the problem noted) when the database refuses to be written. Every write
  // transaction calls it first.
  bool Writable();

  // Adds one row with an "INSERT OR IGNORE" statement whose parameters bind
  // fills, in one write transaction: ERROR_SUCCESS when the row was added,
  // ERROR_ALREADY_EXISTS when its key was there already (nothing changes),
  // ERROR_CANTWRITE when the database refuses.
  DWORD InsertNew(const char* sql, const std::function<void(Statement&)>& bind);
  // The same on the store of the current state root; ERROR_CANTOPEN when it
  // cannot be opened.
  static DWORD InsertNewRow(const char* sql, const std::function<void(Statement&)>& bind);

  ~Store();

 private:
  Store(sqlite3* db, bool readOnly);
  bool Migrate();
  std::atomic<sqlite3*> db_;
  bool readOnly_;
  // The reading connection, kept open once replaced: a thread may still hold it.
  sqlite3* retired_ = nullptr;
  std::recursive_mutex mutex_;
};

// Notes a result of the database that means the store itself is unusable
// (damaged, unreadable, read-only, disk full) for StoreProblem().
void NoteStoreResult(sqlite3* db, int rc);

}  // namespace plat
