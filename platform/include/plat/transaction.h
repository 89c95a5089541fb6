// One write transaction over the platform store, for callers that make
// several spooler and registry changes that belong together (installing a
// printer: its port, driver settings, printer and printer data).
#pragma once

#include <win/windef.h>

namespace plat {

class Store;

// While alive, every change this thread makes through the spooler, port,
// registry and printer-data calls joins one transaction of the store: the
// changes become visible to other processes together at Commit(), and are
// undone together when the object goes away uncommitted (also when the
// process dies first). Other processes that write wait meanwhile, so checks
// made inside (does the name exist, which port name is free) hold until the
// commit. Other threads of this process wait for the store as well: keep
// the transaction on one thread and short.
class StoreTransaction {
 public:
  StoreTransaction();
  ~StoreTransaction();
  StoreTransaction(const StoreTransaction&) = delete;
  StoreTransaction& operator=(const StoreTransaction&) = delete;

  // False when the store could not be opened or stayed locked by another
  // writer; error() then says why.
  bool ok() const { return store_ != nullptr; }
  // ERROR_SUCCESS, ERROR_CANTOPEN (no store), ERROR_BUSY (locked by another
  // writer past the store's wait, or a transaction of this thread is open),
  // ERROR_ACCESS_DENIED (the store is read-only) or ERROR_CANTWRITE (the
  // store refused otherwise, or the commit failed).
  DWORD error() const { return error_; }
  // Makes the changes permanent; false (and everything undone) when the
  // store refuses. The transaction is over either way.
  bool Commit();

 private:
  Store* store_ = nullptr;
  DWORD error_ = 0;
};

}  // namespace plat
