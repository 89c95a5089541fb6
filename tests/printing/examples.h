// The project's example documents (tools/examples), made once per test
// program into a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "command_runner.h"
#include "test_root.h"

namespace printtest {

inline std::string Examples() {
  static std::string dir = [] {
    std::string d = testroot::Fresh();
    auto r = testcmd::Run("make_examples", {d});
    EXPECT_EQ(r.rc, 0) << r.err;
    return d;
  }();
  return dir;
}

}  // namespace printtest
