// Opening, creating and migrating the platform store.
#include "store.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <plat/state.h>

#include "internal.h"

namespace plat {
namespace {

std::mutex g_storeMutex;
std::unique_ptr<Store> g_store;
unsigned g_storeGeneration = 0;  // of the state root g_store belongs to

std::mutex g_problemMutex;
std::string g_storePath;  // of the store last opened
std::string g_problem;

void SetProblem(const std::string& text) {
  std::lock_guard lock(g_problemMutex);
  if (g_problem.empty()) g_problem = text;
}

std::string StorePathForMessages() {
  std::lock_guard lock(g_problemMutex);
  return g_storePath;
}

std::vector<const char*>& SchemaParts() {
  static std::vector<const char*> parts;
  return parts;
}

// The next UTF-16 unit of UTF-8 text at *i (a code point beyond the BMP
// gives its two surrogates, the second held in *pending); malformed bytes
// read as U+FFFD, as FromUtf8 reads them.
char16_t NextUnit(const unsigned char* s, int n, int* i, char16_t* pending) {
  if (*pending) {
    char16_t c = *pending;
    *pending = 0;
    return c;
  }
  UChar32 cp = 0;
  U8_NEXT(s, *i, n, cp);
  if (cp < 0) cp = 0xFFFD;
  if (cp > 0xFFFF) {
    *pending = static_cast<char16_t>(U16_TRAIL(cp));
    return static_cast<char16_t>(U16_LEAD(cp));
  }
  return static_cast<char16_t>(cp);
}

// NOCASE of the store: names equal when their UTF-16 units are equal after
// each is upper-cased, as the spooler and the registry compare names
// (SQLite's own NOCASE folds only ASCII). Ordered by the folded units.
int CompareNoCase(void*, int na, const void* a, int nb, const void* b) {
  const auto* sa = static_cast<const unsigned char*>(a);
  const auto* sb = static_cast<const unsigned char*>(b);
  int ia = 0, ib = 0;
  char16_t pa = 0, pb = 0;
  while ((ia < na || pa) && (ib < nb || pb)) {
    char16_t ca = UpperUnit(NextUnit(sa, na, &ia, &pa));
    char16_t cb = UpperUnit(NextUnit(sb, nb, &ib, &pb));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  bool moreA = ia < na || pa, moreB = ib < nb || pb;
  return moreA == moreB ? 0 : moreA ? 1 : -1;
}

// Stores made before the collation above kept NOCASE indexes in ASCII
// order: they are rebuilt once (user_version 0 -> 1).
constexpr int kNoCaseIndexVersion = 1;

}  // namespace

SchemaPart::SchemaPart(const char* sql) { SchemaParts().push_back(sql); }

namespace {

// The prepared statements waiting for their next use, by connection (only
// the connections a Store holds) and text. Never destroyed: the store,
// closed at exit, must still find its statements to finalize them (or
// its connection would not close and the log would stay unmerged).
struct IdleStatements {
  std::mutex mutex;
  std::unordered_map<sqlite3*, std::unordered_multimap<std::string, sqlite3_stmt*>> byConnection;
};
IdleStatements& Idle() {
  static IdleStatements* idle = new IdleStatements;
  return *idle;
}
constexpr size_t kIdlePerConnection = 128;

void KeepStatementsOf(sqlite3* db) {
  std::lock_guard lock(Idle().mutex);
  if (db) Idle().byConnection.try_emplace(db);
}

// Before the connection closes; statements in use then are finalized when done.
void DropStatementsOf(sqlite3* db) {
  std::unordered_multimap<std::string, sqlite3_stmt*> idle;
  {
    std::lock_guard lock(Idle().mutex);
    auto it = Idle().byConnection.find(db);
    if (it == Idle().byConnection.end()) return;
    idle.swap(it->second);
    Idle().byConnection.erase(it);
  }
  for (auto& [sql, st] : idle) sqlite3_finalize(st);
}

}  // namespace

Statement::Statement(sqlite3* db, const char* sql) : sql_(sql) {
  bool keep = false;
  {
    std::lock_guard lock(Idle().mutex);
    auto it = Idle().byConnection.find(db);
    if (it != Idle().byConnection.end()) {
      keep = true;
      auto st = it->second.find(sql_);
      if (st != it->second.end()) {
        stmt_ = st->second;
        it->second.erase(st);
        return;
      }
    }
  }
  int rc = sqlite3_prepare_v3(db, sql, -1, keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    NoteStoreResult(db, rc);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() {
  if (!stmt_) return;
  // Reset, it holds no read snapshot while it waits.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  {
    std::lock_guard lock(Idle().mutex);
    auto it = Idle().byConnection.find(sqlite3_db_handle(stmt_));
    if (it != Idle().byConnection.end() && it->second.size() < kIdlePerConnection) {
      it->second.emplace(std::move(sql_), stmt_);
      return;
    }
  }
  sqlite3_finalize(stmt_);
}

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

int Statement::Step() {
  if (!stmt_) return SQLITE_ERROR;
  int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) NoteStoreResult(sqlite3_db_handle(stmt_), rc);
  return rc;
}

void NoteStoreResult(sqlite3* db, int rc) {
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      break;
    default:
      return;  // a refused statement, a busy store: the caller's business
  }
  std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // SQLite often sees a full disk as a failed write or mapping.
  struct statvfs fs{};
  std::string path = StorePathForMessages();
  if (((rc & 0xFF) == SQLITE_IOERR || (rc & 0xFF) == SQLITE_FULL) &&
      statvfs(path.substr(0, path.rfind('/') + 1).c_str(), &fs) == 0 && fs.f_bavail == 0) {
    why = "the disk is full";
  }
  SetProblem("the store " + StorePathForMessages() + " cannot be used: " + why);
}

std::string StoreProblem() {
  std::lock_guard lock(g_problemMutex);
  return g_problem;
}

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
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) NoteStoreResult(db_, rc);
  return rc == SQLITE_OK;
}

bool Store::Migrate() {
  return Write([&] {
    for (const char* sql : SchemaParts()) {
      if (!Exec(sql)) return false;
    }
    // Indexes of older stores are rebuilt in the order of our NOCASE. Two
    // names that only now count as equal keep the old indexes: a store
    // that reads, rather than none.
    Statement version(db_, "PRAGMA user_version");
    if (version.Step() == SQLITE_ROW && version.Int(0) < kNoCaseIndexVersion) {
      if (sqlite3_exec(db_, "SAVEPOINT reindex; REINDEX NOCASE; RELEASE reindex", nullptr, nullptr, nullptr) !=
          SQLITE_OK) {
        Exec("ROLLBACK TO reindex; RELEASE reindex");
      }
      Exec(("PRAGMA user_version = " + std::to_string(kNoCaseIndexVersion)).c_str());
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

namespace {

// Opens the database with our NOCASE; null (problem noted) on failure.
sqlite3* OpenDb(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, nullptr, CompareNoCase, nullptr);
  }
  if (rc != SQLITE_OK) {
    NoteStoreResult(db, rc == SQLITE_OK ? SQLITE_CANTOPEN : rc | SQLITE_CANTOPEN);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 15000);
  return db;
}

enum class ReadOnly { Ok, StaleIndexes, NeedsWrite, Failed };

// Whether a store opened read-only can serve as it is: readable, with every
// table of the schema and its indexes in our order. "CREATE ... IF NOT
// EXISTS" of an existing table writes nothing, so it runs on a read-only
// connection; a missing table needs a write.
ReadOnly CheckReadOnly(sqlite3* db, const std::vector<const char*>& schema) {
  int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return (rc & 0xFF) == SQLITE_CANTOPEN ? ReadOnly::NeedsWrite : ReadOnly::Failed;
  for (const char* sql : schema) {
    // Statement by statement; seeds (INSERT OR IGNORE) were made with the table.
    for (const char* at = sql; at && *at;) {
      sqlite3_stmt* st = nullptr;
      const char* tail = nullptr;
      if (sqlite3_prepare_v2(db, at, -1, &st, &tail) != SQLITE_OK) {
        sqlite3_finalize(st);
        return ReadOnly::Failed;
      }
      while (*at == ' ' || *at == '\n' || *at == '\t') ++at;
      rc = st && sqlite3_strnicmp(at, "CREATE", 6) == 0 ? sqlite3_step(st) : SQLITE_DONE;
      sqlite3_finalize(st);
      if ((rc & 0xFF) == SQLITE_READONLY) return ReadOnly::NeedsWrite;
      if (rc != SQLITE_DONE) return ReadOnly::Failed;
      at = tail;
    }
  }
  sqlite3_stmt* st = nullptr;
  bool current = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
                 sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) >= kNoCaseIndexVersion;
  sqlite3_finalize(st);
  return current ? ReadOnly::Ok : ReadOnly::StaleIndexes;
}

std::string ImmutableUri(const std::string& path) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      uri += buf;
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

Store* Store::Get() {
  std::lock_guard lock(g_storeMutex);
  unsigned generation = StateRootGeneration();
  if (g_store && g_storeGeneration == generation) return g_store.get();
  if (g_storeGeneration != generation) {
    // A new state root: its store and its problems are its own.
    g_store.reset();
    g_storeGeneration = generation;
    std::lock_guard plock(g_problemMutex);
    g_problem.clear();
  }
  const std::string& root = StateRoot();
  std::string path = root + "spooler.db";
  {
    std::lock_guard plock(g_problemMutex);
    g_storePath = path;
  }
  struct stat st{};
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetProblem("the state root " + root + " is not a folder");
    return nullptr;
  }
  bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    SetProblem("the store " + path + " is not a file");
    return nullptr;
  }
  if (exists) {
    // Readers never write: a read-only root still reads, and a command that
    // only reads changes nothing.
    sqlite3* db = OpenDb(path, SQLITE_OPEN_READONLY);
    ReadOnly check = db ? CheckReadOnly(db, SchemaParts()) : ReadOnly::Failed;
    const bool rootWritable = access(root.c_str(), W_OK) == 0;
    if (db && check == ReadOnly::NeedsWrite && !rootWritable) {
      // A read-only folder where the reader cannot make its shared-memory
      // file: nobody can write here, so the file is read as it is.
      sqlite3_close(db);
      db = OpenDb(ImmutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
      check = db ? CheckReadOnly(db, SchemaParts()) : ReadOnly::Failed;
    }
    // Indexes still in the old order are rebuilt where the store can be
    // written; elsewhere they are read as they are.
    if (check == ReadOnly::Ok || (check == ReadOnly::StaleIndexes && !rootWritable)) {
      g_store.reset(new Store(db, true));
      return g_store.get();
    }
    if (check == ReadOnly::Failed) {
      if (db) NoteStoreResult(db, sqlite3_errcode(db) == SQLITE_OK ? SQLITE_CORRUPT : sqlite3_errcode(db));
      SetProblem("the store " + path + " cannot be read");
      sqlite3_close(db);
      return nullptr;
    }
    sqlite3_close(db);
  }
  // Its journal and shared-memory files take the store file's mode.
  if (!exists) close(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  sqlite3* db = OpenDb(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return nullptr;
  std::unique_ptr<Store> store(new Store(db, false));
  store->Exec("PRAGMA journal_mode=WAL");
  store->Exec("PRAGMA synchronous=NORMAL");
  if (!store->Migrate()) {
    SetProblem("the store " + path + " cannot be set up");
    return nullptr;
  }
  g_store = std::move(store);
  return g_store.get();
}

DWORD Store::InsertNew(const char* sql, const std::function<void(Statement&)>& bind) {
  bool exists = false;
  bool ok = Write([&] {
    Statement ins(db(), sql);
    bind(ins);
    if (ins.Step() != SQLITE_DONE) return false;
    exists = sqlite3_changes(db()) == 0;
    return !exists;
  });
  return ok ? ERROR_SUCCESS : exists ? ERROR_ALREADY_EXISTS : ERROR_CANTWRITE;
}

DWORD Store::InsertNewRow(const char* sql, const std::function<void(Statement&)>& bind) {
  Store* store = Get();
  return store ? store->InsertNew(sql, bind) : ERROR_CANTOPEN;
}

bool Store::Writable() {
  if (!readOnly_) return true;
  sqlite3* db = OpenDb(StorePathForMessages(), SQLITE_OPEN_READWRITE);
  if (!db) return false;
  if (sqlite3_db_readonly(db, "main") == 1) {
    SetProblem("the store " + StorePathForMessages() + " is read-only");
    sqlite3_close(db);
    return false;
  }
  retired_ = db_.exchange(db);
  DropStatementsOf(retired_);
  KeepStatementsOf(db);
  readOnly_ = false;
  Exec("PRAGMA journal_mode=WAL");
  Exec("PRAGMA synchronous=NORMAL");
  return true;
}

Store::Store(sqlite3* db, bool readOnly) : db_(db), readOnly_(readOnly) { KeepStatementsOf(db); }

Store::~Store() {
  DropStatementsOf(db_.load());
  sqlite3_close_v2(db_.load());
  sqlite3_close_v2(retired_);
}

}  // namespace plat
