// The job option table against what is built from it: every value of every
// option maps onto the record fields its row names (no fewer, no others),
// its capability is the one that narrows it, every name finds its own row,
// and the help, `quorlen printer options` and
// the README list every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <printdoc/options.h>
#include <settings/devmode.h>
#include <win/winspool.h>

#include "command_runner.h"
#include "printer_fixture.h"

namespace {

using printdoc::JobOption;

std::vector<BYTE> DefaultRecord() {
  std::vector<BYTE> r(DRIVER_DEVMODE_SIZE, 0);
  SetDefaultDevMode(reinterpret_cast<DriverDevmode*>(r.data()), u"P", TRUE);
  return r;
}

// A printer that can do everything the options name.
printdoc::PrinterCapabilities Everything() {
  printdoc::PrinterCapabilities caps;
  caps.media = {{"a4", 9}, {"letter", 1}, {"a5", 11}};
  caps.sources = {{"auto-selection", 7}, {"tray-2", 257}};
  caps.mediaTypes = {{"plain", 257}, {"thick", 259}};
  caps.duplex = caps.manualDuplex = caps.storedJobs = true;
  caps.manualDuplexMedia = {9, 11};
  caps.minWidth = 76, caps.maxWidth = 216, caps.minLength = 127, caps.maxLength = 356;
  caps.watermarks = {{"Draft", "DRAFT", false}};
  return caps;
}

// The values a choices text names: each item, both ends of a range; items
// that describe a text ("1 to 33 characters") name none.
std::vector<std::string> ListedValues(const std::string& choices) {
  std::vector<std::string> out;
  std::stringstream items(choices);
  std::string item;
  while (std::getline(items, item, ',')) {
    item.erase(0, item.find_first_not_of(' '));
    // A printer's watermarks are listed by their names in quotes.
    if (item.size() > 1 && item.front() == '"' && item.back() == '"') item = item.substr(1, item.size() - 2);
    if (size_t note = item.find(" ("); note != std::string::npos) item.erase(note);
    if (item.find(' ') != std::string::npos || item.find("WxH") != std::string::npos) continue;
    if (size_t dots = item.find(".."); dots != std::string::npos) {
      out.push_back(item.substr(0, dots));
      out.push_back(item.substr(dots + 2));
    } else {
      out.push_back(item);
    }
  }
  return out;
}

// Values of the forms a choices text describes in words.
const std::map<std::string, std::vector<std::string>> kDescribed = {
    {"media", {"Custom.100x200mm"}},
    {"media-type", {"300"}},
    {"watermark", {"Draft"}},
    {"job-password", {"4711", "0123456789012345"}},
    {"stored-job-name", {"Payroll"}},
};

std::vector<std::string> ValuesOf(const JobOption& o, const printdoc::PrinterCapabilities* caps) {
  std::vector<std::string> values =
      ListedValues(caps && o.printerChoices ? o.printerChoices(*caps) : std::string(o.values));
  if (auto it = kDescribed.find(std::string(o.name)); it != kDescribed.end()) {
    // Without a printer a media type is any code; with one, its names.
    if (!(caps && o.name == "media-type")) values.insert(values.end(), it->second.begin(), it->second.end());
  }
  return values;
}

TEST(OptionTable, EveryValueSetsTheFieldsItsRowNames) {
  const printdoc::PrinterCapabilities everything = Everything();
  for (const JobOption& o : printdoc::JobOptions()) {
    std::vector<std::string_view> named = printdoc::Words(o.fields);
    for (std::string_view field : named) EXPECT_NE(DM_FindField(std::string(field).c_str()), nullptr) << o.name << ": " << field;
    std::set<std::string> set;
    int tried = 0;
    for (const printdoc::PrinterCapabilities* caps : {static_cast<const printdoc::PrinterCapabilities*>(nullptr), &everything}) {
      for (const std::string& value : ValuesOf(o, caps)) {
        ++tried;
        auto record = DefaultRecord();
        printdoc::Assignments out;
        printdoc::HostOptions host;
        std::string reason;
        ASSERT_TRUE(printdoc::MapJobOption(o.name, value, record.data(), record.size(), &out, &host, &reason, caps))
            << o.name << "=" << value << (caps ? " (printer)" : "") << ": " << reason;
        for (const auto& [field, v] : out) {
          EXPECT_NE(std::find(named.begin(), named.end(), field), named.end()) << o.name << "=" << value << " sets " << field;
          set.insert(field);
        }
        // The record takes every assignment.
        ASSERT_TRUE(printdoc::ApplyJobOption(std::string(o.name) + "=" + value, record.data(), record.size(), &host,
                                             &reason, caps))
            << reason;
      }
    }
    EXPECT_GT(tried, 0) << o.name << " has no value to try";
    // A field the row names that no value sets is a stale entry.
    EXPECT_EQ(set, std::set<std::string>(named.begin(), named.end())) << o.name;
  }
}

// A printer that can do nothing the capabilities name (one-sided, no
// papers, trays, media types or watermarks of its own) refuses a value of
// each option its capability limits, and takes every value of the others.
TEST(OptionTable, TheLimitingCapabilityIsTheOneThatRefuses) {
  const printdoc::PrinterCapabilities nothing;
  for (const JobOption& o : printdoc::JobOptions()) {
    int refused = 0;
    for (const std::string& value : ValuesOf(o, nullptr)) {
      auto record = DefaultRecord();
      printdoc::Assignments out;
      printdoc::HostOptions host;
      std::string reason;
      if (!printdoc::MapJobOption(o.name, value, record.data(), record.size(), &out, &host, &reason, &nothing)) {
        ++refused;
        EXPECT_NE(o.limit, printdoc::Limit::kNone) << o.name << "=" << value << ": " << reason;
      }
    }
    if (o.limit != printdoc::Limit::kNone) {
      EXPECT_GT(refused, 0) << o.name;
    }
  }
}

// Any name of an option finds its own row (no row shadows another), and a
// refusal names the option as it was given.
TEST(OptionTable, EveryNameFindsItsRowAndIsNamedInItsRefusals) {
  for (const JobOption& o : printdoc::JobOptions()) {
    std::vector<std::string_view> names = printdoc::Words(o.aliases);
    names.push_back(o.name);
    if (!o.ipp.empty()) names.push_back(o.ipp);
    for (std::string_view name : names) {
      EXPECT_EQ(printdoc::FindJobOption(name), &o) << name;
      std::string upper(name);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(printdoc::FindJobOption(upper), &o) << upper;
      auto record = DefaultRecord();
      printdoc::Assignments out;
      printdoc::HostOptions host;
      std::string reason;
      EXPECT_FALSE(printdoc::MapJobOption(name, "\x01", record.data(), record.size(), &out, &host, &reason));
      std::string shown = name == "job-password" ? "(hidden)" : "\x01";
      EXPECT_EQ(reason.rfind("-o " + std::string(name) + "=" + shown + " is not possible; " + std::string(name) + " takes ", 0),
                0u)
          << reason;
    }
  }
  EXPECT_EQ(printdoc::FindJobOption("no-such-option"), nullptr);
}

// The help's option lines: NAME = VALUES, then the help text.
std::vector<std::string> HelpOptionLines() {
  auto help = testcmd::Run("quorlen", {"print", "--help"});
  EXPECT_EQ(help.rc, 0);
  std::vector<std::string> lines;
  std::stringstream in(help.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("        ", 0) == 0) lines.push_back(line.substr(8));
  }
  return lines;
}

TEST(OptionTable, EveryOptionIsInTheHelpAndInPrinterOptions) {
  HANDLE h = testprinter::Install(u"Desk");
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  std::vector<std::string> help = HelpOptionLines();
  auto listed = testcmd::Run("quorlen", {"printer", "options", "Desk"});
  ASSERT_EQ(listed.rc, 0) << listed.err;
  for (const JobOption& o : printdoc::JobOptions()) {
    std::string head = std::string(o.name) + " = " + std::string(o.values);
    EXPECT_NE(std::find(help.begin(), help.end(), head), help.end()) << head;
    EXPECT_NE(("\n" + listed.out).find("\n" + std::string(o.name) + "\n    choices: "), std::string::npos) << o.name;
  }
  EXPECT_EQ(help.size(), 2 * printdoc::JobOptions().size());
}

// The README keeps a copy of the help's list (so that it reads without a
// build); a changed table fails here until the copy is brought up to date.
TEST(OptionTable, TheReadmeListIsTheHelpList) {
  std::ifstream file(std::string(QUORLEN_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(file);
  std::vector<std::string> readme;
  bool in = false;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("`-o` takes the CUPS/IPP job options that `quorlen print --help` lists", 0) == 0) in = true;
    else if (in && line.rfind("    ", 0) == 0) readme.push_back(line.substr(4));
    else if (in && !readme.empty()) break;
  }
  EXPECT_EQ(readme, HelpOptionLines());
}

}  // namespace

// A refused PIN is not repeated in the reason, which a print server shows
// to everyone as the job's state.
TEST(OptionTable, ARefusedPinIsNotInTheReason) {
  for (const char* pin : {"12ab", "123", "12345678901234567"}) {
    auto record = DefaultRecord();
    printdoc::Assignments out;
    printdoc::HostOptions host;
    std::string reason;
    EXPECT_FALSE(printdoc::MapJobOption("job-password", pin, record.data(), record.size(), &out, &host, &reason, nullptr));
    EXPECT_EQ(reason.find(pin), std::string::npos) << reason;
    EXPECT_NE(reason.find("(hidden) is not possible"), std::string::npos) << reason;
  }
}
