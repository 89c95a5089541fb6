// A job stream read back into pages by the printer's decoder
// (tools/streamdecode): every test that checks what a printer would print
// reads its pages, jobs and findings through here.
//
//   streampages::Pages seen = streampages::DecodeFile(plat::JobDataPath(id));
//   EXPECT_TRUE(seen.findings.empty()) << seen.Report();
//
// The decoder's configuration (a key, a model's paper codes, structure only)
// is the caller's; the default is a printer without a key that decodes
// images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <streamdecode/streamdecode.h>

namespace streampages {

struct Pages {
  std::vector<streamdecode::Job> jobs;    // as each ended (trailer read, or given up)
  std::vector<streamdecode::Page> pages;  // in stream order
  std::vector<size_t> jobOf;              // the index in jobs of each page's job
  std::vector<streamdecode::Finding> findings;

  // One line a finding: its name and text.
  std::string Report() const {
    std::string s;
    for (const streamdecode::Finding& f : findings) s += std::string(streamdecode::FindingName(f.code)) + ": " + f.text + "\n";
    return s;
  }
};

inline Pages Decode(const std::uint8_t* data, size_t size, const streamdecode::Config& config = {}) {
  Pages seen;
  streamdecode::Callbacks callbacks;
  callbacks.context = &seen;
  callbacks.page = [](void* c, const streamdecode::Job&, const streamdecode::Page& page) {
    auto* s = static_cast<Pages*>(c);
    s->pages.push_back(page);
    s->jobOf.push_back(s->jobs.size());  // the page's job is still open
  };
  callbacks.jobEnd = [](void* c, const streamdecode::Job& job) { static_cast<Pages*>(c)->jobs.push_back(job); };
  callbacks.finding = [](void* c, const streamdecode::Finding& f) { static_cast<Pages*>(c)->findings.push_back(f); };
  streamdecode::Decoder decoder;
  streamdecode::Init(&decoder, config, callbacks);
  streamdecode::Feed(&decoder, data, size);
  streamdecode::End(&decoder);
  return seen;
}

inline Pages Decode(const std::vector<std::uint8_t>& stream, const streamdecode::Config& config = {}) {
  return Decode(stream.data(), stream.size(), config);
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline Pages DecodeFile(const std::string& path, const streamdecode::Config& config = {}) {
  return Decode(ReadFile(path), config);
}

}  // namespace streampages
