// The store (spooler.db) as a whole: what the commands tell people when it
// cannot be used.
#pragma once

#include <string>

namespace plat {

// Why the store could not be used by this process, as one line for people:
// damaged, not a file, read-only, disk full, a state root that is not a
// folder. Empty while nothing went wrong with it.
std::string StoreProblem();

}  // namespace plat
