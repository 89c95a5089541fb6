// A job stream file read back as the virtual printer of a model reads it
// (its paper and media codes, its key).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <vprinter/vprinter.h>

#include "stream_pages.h"

namespace printtest {

inline streampages::Pages DecodeFile(const std::string& path, const std::string& model = "ql2200dn") {
  std::string error;
  auto config = vprinter::ConfigForModel(model, &error);
  EXPECT_TRUE(config) << error;
  if (!config) return {};
  return streampages::DecodeFile(path, config->decode);
}

}  // namespace printtest
