// Jobs that print nothing are refused with the truth: a page selection
// that selects no page names the documents' page counts, an empty file is
// refused, and such a job ends in error rather than "printed" or
// "cancelled".
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <plat/jobs.h>
#include <win/winspool.h>

#include "examples.h"
#include "print_fixture.h"

namespace {

class TruthfulEnds : public printtest::PrintCommandTest {};

// The job's id from quorlen print's "job = N" line.
DWORD JobOf(const testcmd::Result& r) {
  size_t at = r.out.find("job = ");
  return at == std::string::npos ? 0 : static_cast<DWORD>(std::stoul(r.out.substr(at + 6)));
}

TEST_F(TruthfulEnds, SelectionOfNoPageIsRefusedWithThePageCount) {
  Install(u"Desk");
  std::string doc = dir_ + "/three.txt";
  std::ofstream(doc) << "one\ftwo\fthree\n";
  struct Case {
    const char* pages;
    const char* option;
  };
  for (const Case& c : {Case{"10-20", "page-set=all"}, Case{"1", "page-set=even"}}) {
    SCOPED_TRACE(c.pages);
    std::vector<std::string> args{"print", doc, "--printer", "Desk", "--output", dir_ + "/job.prn",
                                  "--pages", c.pages, "-o", c.option};
    testcmd::Result r = testcmd::Run("quorlen", args);
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("no page is selected: \"" + doc + "\" has 3 pages"), std::string::npos) << r.err;
    auto job = plat::FindJob(JobOf(r));
    ASSERT_TRUE(job) << r.out;
    EXPECT_EQ(job->status, JOB_STATUS_ERROR);
    EXPECT_NE(job->problem.find("no page is selected"), std::string::npos) << job->problem;
  }
}

TEST_F(TruthfulEnds, EmptyFileIsRefused) {
  Install(u"Desk");
  std::string doc = dir_ + "/empty.txt";
  std::ofstream{doc};
  testcmd::Result r = RunPrint({doc}, "Desk", dir_ + "/job.prn", {});
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("is empty"), std::string::npos) << r.err;
}

// More copies than the printer makes would become one copy in the
// driver's check of the record: refused instead.
TEST_F(TruthfulEnds, CopiesBeyondThePrintersAreRefused) {
  Install(u"Desk");
  std::string doc = dir_ + "/one.txt";
  std::ofstream(doc) << "one\n";
  for (const char* field : {"dmCopies=32767", "Copies=1000"}) {
    SCOPED_TRACE(field);
    testcmd::Result r = RunPrint({doc, field}, "Desk", dir_ + "/job.prn", {});
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find("more copies than the printer makes (1..999)"), std::string::npos) << r.err;
  }
}

// Form feeds make pages cheaply: a document of more pages than the limit
// is refused before any page is held or drawn.
TEST_F(TruthfulEnds, DocumentOfTooManyPagesIsRefused) {
  Install(u"Desk");
  std::string doc = dir_ + "/feeds.txt";
  std::ofstream(doc) << std::string(1 << 20, '\f');
  testcmd::Result r = RunPrint({doc}, "Desk", dir_ + "/job.prn", {});
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("has more than 10000 pages"), std::string::npos) << r.err;
  std::string five = dir_ + "/five.txt";
  std::ofstream(five) << "1\f2\f3\f4\f5\n";
  r = testcmd::Run("quorlen", {"print", five, "--printer", "Desk", "--output", dir_ + "/job.prn", "--max-pages", "4"});
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("has more than 4 pages"), std::string::npos) << r.err;
}

// A PDF whose embedded fonts are damaged still draws, but the renderer
// writes a line for every glyph it cannot make: they come once, counted.
TEST_F(TruthfulEnds, RendererComplaintsComeOnceWithTheirCount) {
  Install(u"Desk");
  std::ifstream in(printtest::Examples() + "/example.pdf", std::ios::binary);
  std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int damaged = 0;
  for (size_t at = 0; (at = pdf.find("/FontFile", at)) != std::string::npos; ++at) {
    size_t number = pdf.find_first_of("0123456789", pdf.find(' ', at));
    std::string object = "\n" + pdf.substr(number, pdf.find(' ', number) - number) + " 0 obj";
    size_t stream = pdf.find("stream", pdf.find(object));
    if (pdf.find(object) == std::string::npos || stream == std::string::npos) continue;
    for (size_t i = stream + 110; i < std::min(pdf.size(), stream + 3000); ++i) {
      pdf[i] = static_cast<char>(pdf[i] * 7 + 13);
    }
    ++damaged;
  }
  ASSERT_GT(damaged, 0);
  std::string doc = dir_ + "/damaged.pdf";
  std::ofstream(doc, std::ios::binary) << pdf;
  testcmd::Result r = RunPrint({doc}, "Desk", dir_ + "/job.prn", {});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> lines;
  std::stringstream err(r.err);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << r.err.substr(0, 2000);
  EXPECT_LT(lines.size(), 10u) << r.err.substr(0, 2000);
}

}  // namespace
