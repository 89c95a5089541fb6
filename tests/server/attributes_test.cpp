// IPP job attributes onto quorlen print's options, for a printer whose
// facts are given: each attribute's options, and the refusals.
#include <gtest/gtest.h>

#include <server/server.h>

namespace {

// Checks server::MapJobAttributes as a plain function, with no server or printer started. Facts()
// supplies a fixed printer; one test maps a single attribute per case and compares options and
// pages, the other expects false and a reason. Each case has its own output, so none depends on
// another.
server::DriverFacts Facts() {
  server::DriverFacts f;
  // Sizes are in tenths of a millimetre, while media-col gives hundredths: x-dimension 21000 has
  // to match 2100 here. The leading number (9) links a paper to its option name in options.media.
  f.papers = {{9, 2100, 2970, "iso_a4_210x297mm"}, {1, 2159, 2794, "na_letter_8.5x11in"}};
  f.options.media = {{"a4", 9}, {"letter", 1}};
  f.resolutions = {{600, 600}, {1200, 1200}};
  // Custom sizes from 76.2 x 127 mm to 215.9 x 355.6 mm: 100x150mm fits, A3 is too wide at 297 mm.
  f.minWidth = 762, f.maxWidth = 2159, f.minLength = 1270, f.maxLength = 3556;
  // With 50 configured, -20 gives 30, and 100 gives 150, which is capped at 100.
  f.darknessConfigured = 50;
  return f;
}

TEST(JobAttributes, MapOntoTheOptionsOfQuorlenPrint) {
  // Options are compared in order, so media-source must precede media. An empty list means the
  // attribute is accepted but adds no option.
  const struct {
    server::JobAttribute attribute;
    std::vector<std::string> options;
    std::string pages;
  } kCases[] = {
      {{"media", {"iso_a4_210x297mm"}}, {"media=a4"}, ""},
      {{"media", {"na_letter_8.5x11in"}}, {"media=letter"}, ""},
      {{"media", {"custom_100x150mm_100x150mm"}}, {"media=Custom.100x150mm"}, ""},
      {{"media-col", {"media-size.x-dimension=21000", "media-size.y-dimension=29700", "media-source=tray-2"}},
       {"media-source=tray-2", "media=a4"}, ""},
      {{"sides", {"two-sided-short-edge"}}, {"sides=two-sided-short-edge"}, ""},
      {{"copies", {"3"}}, {"copies=3"}, ""},
      {{"page-ranges", {"1-2", "5-5"}}, {}, "1-2,5-5"},
      {{"orientation-requested", {"4"}}, {"orientation-requested=4"}, ""},
      {{"orientation-requested", {"7"}}, {}, ""},
      {{"print-scaling", {"auto-fit"}}, {"print-scaling=auto"}, ""},
      {{"print-scaling", {"fill"}}, {"print-scaling=fill"}, ""},
      // Darkness is relative to the configured density, within 0..100.
      {{"print-darkness", {"-20"}}, {"print-darkness=30"}, ""},
      {{"print-darkness", {"100"}}, {"print-darkness=100"}, ""},
      {{"print-quality", {"3"}}, {"resolution=600dpi", "toner-saving=true"}, ""},
      {{"print-quality", {"4"}}, {}, ""},
      {{"print-quality", {"5"}}, {"resolution=1200dpi"}, ""},
      {{"printer-resolution", {"1200x1200dpi"}}, {"resolution=1200x1200dpi"}, ""},
      {{"number-up", {"4"}}, {"number-up=4"}, ""},
      {{"watermark", {"Draft"}}, {"watermark=Draft"}, ""},
      {{"job-name", {"report"}}, {}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.attribute.name);
    server::MappedJob out;
    std::string reason;
    ASSERT_TRUE(server::MapJobAttributes({c.attribute}, Facts(), &out, &reason)) << reason;
    EXPECT_EQ(out.options, c.options);
    EXPECT_EQ(out.pages, c.pages);
  }
}

TEST(JobAttributes, PapersAndDarknessThePrinterCannotAreRefusedByName) {
  // The 5000 x 5000 case is 50 mm square, below both minimums. Darkness 101 is refused, not capped
  // as 100 is.
  const server::JobAttribute kRefused[] = {
      {"media", {"iso_a3_297x420mm"}},  // larger than the custom range
      {"media", {"no-such-paper"}},
      {"media-col", {"media-size.x-dimension=5000", "media-size.y-dimension=5000"}},
      {"print-darkness", {"101"}},
  };
  for (const auto& a : kRefused) {
    server::MappedJob out;
    std::string reason;
    EXPECT_FALSE(server::MapJobAttributes({a}, Facts(), &out, &reason)) << a.name;
    // rfind from position 0 can match only at the start, so the reason must begin with, say,
    // "media=".
    EXPECT_EQ(reason.rfind(a.name + "=", 0), 0u) << reason;
  }
}

}  // namespace
