// The state root of the running test process, and helpers shared by tests.
#pragma once

#include <string>

namespace testroot {

// The fresh state root of the running test (no trailing '/'); each test
// gets its own.
const std::string& Root();
// A new empty temporary folder.
std::string Fresh();

}  // namespace testroot
