// Store transactions that span several spooler calls.
#include <plat/transaction.h>

#include <win/winerror.h>

#include "store.h"

namespace plat {

StoreTransaction::StoreTransaction() {
  Store* store = Store::Get();
  if (!store) {
    error_ = ERROR_CANTOPEN;
    return;
  }
  store->mutex().lock();
  if (!store->Writable()) {
    store->mutex().unlock();
    error_ = ERROR_ACCESS_DENIED;
    return;
  }
  // IMMEDIATE takes the write lock now (waiting out the busy time-out), so
  // that what is read inside cannot change before the commit.
  if (!sqlite3_get_autocommit(store->db())) {
    store->mutex().unlock();
    error_ = ERROR_BUSY;  // this thread has one open already
    return;
  }
  if (!store->Exec("BEGIN IMMEDIATE")) {
    int code = sqlite3_errcode(store->db()) & 0xFF;
    store->mutex().unlock();
    error_ = code == SQLITE_BUSY || code == SQLITE_LOCKED ? ERROR_BUSY
             : code == SQLITE_READONLY                     ? ERROR_ACCESS_DENIED
                                                           : ERROR_CANTWRITE;
    return;
  }
  store_ = store;
}

StoreTransaction::~StoreTransaction() {
  if (!store_) return;
  store_->Exec("ROLLBACK");
  store_->mutex().unlock();
}

bool StoreTransaction::Commit() {
  if (!store_) return false;
  bool ok = store_->Exec("COMMIT");
  if (!ok) {
    store_->Exec("ROLLBACK");
    error_ = ERROR_CANTWRITE;
  }
  store_->mutex().unlock();
  store_ = nullptr;
  return ok;
}

}  // namespace plat
