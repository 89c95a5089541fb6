// The interface library as the spooler loads it (its exports only), and
// `quorlen printer capabilities`: every answer in the table's order, the
// same papers as `quorlen printer options`, and its refusals.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <settings/devmode.h>
#include <win/winddiui.h>

#include "command_runner.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

TEST(InterfaceLibrary, ExportsTheEntryPointsOnly) {
  // RTLD_NOW resolves every undefined symbol at load, so a library that lacks one fails here and
  // not at some later call. RTLD_LOCAL keeps its symbols out of the global scope.
  void* lib = dlopen(QUORLEN_LIB_DIR "/libsetui.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : {"DrvDeviceCapabilities", "DrvDocumentProperties", "DrvDocumentPropertySheets", "DrvConvertDevMode", "DevQueryPrintEx",
                           "DrvUpgradePrinter", "DrvPrinterEvent", "DrvDevicePropertySheets",
                           "DrvAdvancedDocumentProperties", "PrinterProperties", "DrvDocumentEvent", "UI_PropSheets"}) {
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  }
  // dlsym on a handle searches the library and its dependencies but not the test program, so the
  // SetDefaultDevMode linked into this test cannot make the check fail.
  for (const char* name : {"PSUI_FillUiData", "Paper_SetConflict", "SetDefaultDevMode", "Dbg_Trace", "BasicDlgProc",
                           "Util_DrawNupParer"}) {
    EXPECT_EQ(dlsym(lib, name), nullptr) << name;
  }
  // The conversion export is the shared settings routine.
  using ConvertFn = BOOL (*)(LPCWSTR, const DEVMODEW*, DEVMODEW*, LONG*, DWORD);
  auto convert = reinterpret_cast<ConvertFn>(dlsym(lib, "DrvConvertDevMode"));
  ASSERT_NE(convert, nullptr);
  alignas(8) DriverDevmode out;
  // One byte short on purpose. The refused call stores the needed 1301 in size, and the second
  // call succeeds because it passes that value back. Of the 1301 bytes, 1081 are driver data,
  // which leaves 220 for the public part.
  LONG size = 1300;
  EXPECT_FALSE(convert(u"QL", nullptr, &out.dm, &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(size, 1301);
  EXPECT_TRUE(convert(u"QL", nullptr, &out.dm, &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(out.dm.dmDriverExtra, 1081);
  dlclose(lib);
}

// "name = value" lines in order.
std::vector<std::pair<std::string, std::string>> Lines(const std::string& out) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // The split is at the first " = ", so a value may contain that text itself. Lines without it,
    // such as headings, are dropped silently.
    size_t eq = line.find(" = ");
    if (eq != std::string::npos) lines.emplace_back(line.substr(0, eq), line.substr(eq + 3));
  }
  return lines;
}

class Command : public ::testing::Test {
 protected:
  // The variable is set before the first command runs, so that commands use the library under
  // test. A failed ASSERT here makes gtest skip the test body, so no test runs without the printer
  // QL.
  void SetUp() override {
    setenv("QUORLEN_LIB_DIR", QUORLEN_LIB_DIR, 1);
    auto r = testcmd::Quorlen({"printer", "add", "QL", "--model", "ql2600tc"});
    ASSERT_EQ(r.rc, 0) << r.err;
  }
};

TEST_F(Command, EveryAnswerByNumberAndNameInTheTablesOrder) {
  auto r = testcmd::Quorlen({"printer", "capabilities", "QL"});
  ASSERT_EQ(r.rc, 0) << r.err;
  auto lines = Lines(r.out);
  std::vector<std::string> names;
  for (const auto& [name, value] : lines) names.push_back(name);
  // Order is checked on the vector because the map below sorts its keys as text and would put
  // dc.10 before dc.2.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "dc.1.fields", "dc.2.papers", "dc.3.paper_sizes", "dc.4.min_extent", "dc.5.max_extent",
                       "dc.6.bins", "dc.7.duplex", "dc.8.size", "dc.9.extra", "dc.10.version", "dc.11.driver",
                       "dc.12.bin_names", "dc.13.resolutions", "dc.14.file_dependencies", "dc.15.truetype",
                       "dc.16.paper_names", "dc.17.orientation", "dc.18.copies", "dc.22.collate",
                       "dc.25.personality", "dc.29.media_ready", "dc.30.staple", "dc.31.print_rate",
                       "dc.32.color_device", "dc.34.media_type_names", "dc.35.media_types"}));
  std::map<std::string, std::string> v(lines.begin(), lines.end());
  EXPECT_EQ(v["dc.2.papers"], "8 9 12 13 1 5 7 3 520 518 11 256 70");
  // Nineteen characters hold the first two sizes, 9 + 1 + 9. They belong to the first two paper
  // codes above, 8 and 9 (A3 and A4), in tenths of a millimetre.
  EXPECT_EQ(v["dc.3.paper_sizes"].substr(0, 19), "2970x4200 2100x2970");
  EXPECT_EQ(v["dc.4.min_extent"], "900x1400");
  EXPECT_EQ(v["dc.5.max_extent"], "2970x4318");
  EXPECT_EQ(v["dc.13.resolutions"], "600x600");
  EXPECT_EQ(v["dc.31.print_rate"], "26");
  EXPECT_EQ(v["dc.25.personality"], "GDI");
  // This is the answer without a record. With the default record written to a file in a later
  // test, the mask also has bit 0x800 and reads 0x201ff0f.
  EXPECT_EQ(v["dc.1.fields"], "0x201f70f");
  EXPECT_EQ(v["dc.29.media_ready"], v["dc.16.paper_names"]);
}

// The papers the sheets offer are the media `quorlen print` takes.
TEST_F(Command, PapersAgreeWithThePrintOptions) {
  auto caps = testcmd::Quorlen({"printer", "capabilities", "QL", "paper_names"});
  ASSERT_EQ(caps.rc, 0) << caps.err;
  auto options = testcmd::Quorlen({"printer", "options", "QL"});
  ASSERT_EQ(options.rc, 0) << options.err;
  std::string names = Lines(caps.out).at(0).second;
  // "A4 (210 x 297 mm)" is the option "a4", "Legal 13 (...)" "legal-13".
  std::vector<std::string> expected;
  std::istringstream in(names);
  std::string item;
  while (std::getline(in, item, ',')) {
    // The list is split at bare commas, so the second and later items arrive with a leading space.
    if (item[0] == ' ') item.erase(0, 1);
    // The custom size has no key of its own here: the choices line calls it "Custom", and the
    // comparison below stops ahead of that word.
    if (item == "User Define") continue;
    std::string key = item.substr(0, item.find(" ("));
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : key) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    expected.push_back(key);
  }
  std::istringstream lines(options.out);
  std::string line, choices;
  // The choices stand on the line after the one that reads exactly "media". If that heading is
  // absent, choices stays empty and the comparison fails.
  while (std::getline(lines, line)) {
    if (line == "media") {
      std::getline(lines, choices);
      break;
    }
  }
  std::string joined;
  // The last name gets a separator too, since the text cut off before "Custom" ends in ", ".
  for (const auto& e : expected) joined += e + ", ";
  EXPECT_EQ(choices.substr(0, choices.find("Custom")), "    choices: " + joined);
}

TEST_F(Command, SelectedCapabilitiesByNumberOrNameAndARecordFromAFile) {
  alignas(8) DriverDevmode dm;
  SetDefaultDevMode(&dm, u"QL", TRUE);
  std::string path = testroot::Fresh() + "/job.devmode";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&dm), sizeof dm);
  // A number and a name are mixed and given in reverse. The answers still come in table order, 1
  // before 31.
  auto r = testcmd::Quorlen({"printer", "capabilities", "QL", "--devmode", path, "31", "fields"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "dc.1.fields = 0x201ff0f\ndc.31.print_rate = 26\n");

  // 500 bytes cover the public part with its size fields but fall short of the total those fields
  // give, so the refusal must come from comparing them with the file's length.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(&dm), 500);
  r = testcmd::Quorlen({"printer", "capabilities", "QL", "--devmode", path});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("shorter than its record's sizes say"), std::string::npos) << r.err;
}

// Exit code 2 stands for a command line that cannot be accepted, 1 for a well-formed one that
// fails on an unknown printer. "staples" is one letter more than the valid "staple", so names must
// match in full.
TEST_F(Command, Refusals) {
  EXPECT_EQ(testcmd::Quorlen({"printer", "capabilities"}).rc, 2);
  EXPECT_EQ(testcmd::Quorlen({"printer", "capabilities", "QL", "staples"}).rc, 2);
  EXPECT_EQ(testcmd::Quorlen({"printer", "capabilities", "nobody"}).rc, 1);
}

}  // namespace
