// The trace log: switches, line formats, indentation and the log file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/debug_output.h>
#include <support/bitmap.h>
#include <support/trace.h>

#include "printer_fixture.h"
#include "test_root.h"

namespace {

// Catches the debugger output in lines, one entry for each call of the hook, so that tests can
// compare whole lines. The switches live in the printer's data, so each test sets them there
// before the trace is started.
class Trace : public ::testing::Test {
 protected:
  HANDLE printer = nullptr;
  std::vector<std::u16string> lines;

  void SetUp() override {
    printer = testprinter::Add();
    plat::SetDebugOutputHook([this](std::u16string_view s) { lines.emplace_back(s); });
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture and must be gone before the fixture is.
    plat::SetDebugOutputHook(nullptr);
    ClosePrinter(printer);
  }
  void Init(DWORD module, DWORD level, DWORD drv, DWORD ui = 0, DWORD toFile = 0) {
    testprinter::SetDword(printer, u"DebugLevel", level);
    testprinter::SetDword(printer, u"Drv", drv);
    testprinter::SetDword(printer, u"UI", ui);
    testprinter::SetDword(printer, u"WMsg2File", toFile);
    // Dbg_Init reads the switches from the printer, so they must be stored first. It also writes a
    // summary line, which is cleared so that tests start from an empty list.
    Dbg_Init(module, printer);
    lines.clear();
  }
  std::string LogFile() {
    std::ifstream in(testroot::Root() + "/Public/Documents/GDI_Driver.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(Trace, OffWritesNothingButTheSummary) {
  testprinter::SetDword(printer, u"Drv", 1);
  Dbg_Init(TRACE_MODULE_DRV, printer);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(u"debug level = 0\nWrite debug to file = 0\nfilter debug = 1\nUI debug = 0\n"
            u"LM debug = 0\nSM debug = 0\nLIB32 debug = 0\n",
            lines[0]);
  lines.clear();
  // Drv is on, but without a DebugLevel the result is still 0 and all calls below stay silent.
  EXPECT_EQ(0u, GetDebugLevel());
  Dbg_Trace(u"Fn", u"value %d", 1);
  Dbg_TraceError(u"Fn", u"bad");
  Dbg_Enter(1, u"Fn");
  Dbg_Print(4, u"x");
  Dbg_Leave(1);
  EXPECT_TRUE(lines.empty());
}

TEST_F(Trace, OnlyTheModulesOwnSwitchCounts) {
  Init(TRACE_MODULE_DRV, 1, 0, 3);
  EXPECT_EQ(0u, GetDebugLevel());
  Dbg_Trace(u"Fn", u"hidden");
  EXPECT_TRUE(lines.empty());
  Init(TRACE_MODULE_UI, 1, 0, 3);
  // The result is the module's own switch, 3 from UI, not the DebugLevel of 1. The driver module
  // above got 0 from the same settings because its Drv switch was off.
  EXPECT_EQ(3u, GetDebugLevel());
  Dbg_Trace(u"PSUI_Fn", u"shown %d", 5);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(u"UI::[PSUI_Fn]::shown 5", lines[0]);
}

TEST_F(Trace, LineFormatsAndTheErrorTail) {
  Init(TRACE_MODULE_DRV, 1, 1);
  Dbg_Trace(u"MISC_GetPathName", u"pathname = %s", u"/x/");
  Dbg_TraceError(u"Enable_FillDevData", u"fail %d", 3);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(u"Drv::[MISC_GetPathName]::pathname = /x/", lines[0]);
  EXPECT_EQ(u"Drv::[Enable_FillDevData]::fail 3-------------------------------------->ERROR", lines[1]);
}

TEST_F(Trace, EntryAndExitLinesIndentWithTheFill) {
  Init(TRACE_MODULE_DRV, 1, 1);
  Dbg_Enter(1, u"Outer");
  Dbg_Enter(1, u"Inner");
  Dbg_Print(1, u"in inner");
  Dbg_Leave(1);
  Dbg_Leave(1);
  // Entering prints at the old depth, then adds two; the number shown is the new depth. Leaving
  // takes two off first, so both lines of a function start in the same column. A line with a
  // single space follows each exit.
  std::vector<std::u16string> expected = {
      u"Drv::Outer in, 2", u"--Drv::Inner in, 4", u"----Drv::Inner::in inner", u"--Drv::Inner out", u" ",
      u"Drv::Outer out",   u" "};
  EXPECT_EQ(expected, lines);
}

TEST_F(Trace, LevelTwoHidesEntriesAndLowLevels) {
  Init(TRACE_MODULE_DRV, 2, 1);
  Dbg_Enter(1, u"Fn");
  Dbg_Print(1, u"low");
  Dbg_Print(3, u"notable");
  Dbg_Print(4, u"broken");
  Dbg_Leave(1);
  // Entries print nothing at level 2 but still indent, hence the two dashes. The function name
  // between the colons is empty, since names are not kept at this level. Importance 1 is dropped,
  // 3 passes, and 4 also gets the error tail.
  std::vector<std::u16string> expected = {u"--Drv::::notable",
                                          u"--Drv::::broken-------------------------------------->ERROR"};
  EXPECT_EQ(expected, lines);
}

TEST_F(Trace, IndentationIsBoundedAndNeverNegative) {
  Init(TRACE_MODULE_DRV, 3, 1);
  for (int i = 0; i < 300; ++i) Dbg_Enter(1, u"deep");
  Dbg_Print(3, u"x");
  ASSERT_EQ(1u, lines.size());
  // 300 entries would make 600 dashes; the fill stops at 512.
  EXPECT_EQ(std::u16string(512, u'-') + u"Drv::::x", lines[0]);  // level 3: no names on the stack
  // More exits than entries: the depth must stop at zero, or the next line would be indented
  // wrongly.
  for (int i = 0; i < 400; ++i) Dbg_Leave(1);
  lines.clear();
  Dbg_Print(3, u"y");
  EXPECT_EQ(u"Drv::::y", lines.at(0));
}

TEST_F(Trace, LongNamesAndLinesAreCut) {
  Init(TRACE_MODULE_DRV, 1, 1);
  std::u16string longName(80, u'n');
  Dbg_Enter(1, longName.c_str());
  Dbg_Print(1, u"x");
  // Of the 80 characters of the name 49 remain. Index 1 is used because the entry line comes
  // first.
  EXPECT_EQ(u"--Drv::" + std::u16string(49, u'n') + u"::x", lines.at(1));
  lines.clear();
  std::u16string huge(4000, u'a');
  Dbg_Trace(u"Fn", u"%s", huge.c_str());
  ASSERT_EQ(1u, lines.size());
  // The limit covers the whole line, the prefix included.
  EXPECT_EQ(1535u, lines[0].size());
}

TEST_F(Trace, FileLinesEndInCrLfAndAreAnsi) {
  Init(TRACE_MODULE_DRV, 1, 1, 0, 1);
  Dbg_Trace(u"Fn", u"caf\u00e9 \u4E2D");
  Dbg_Trace(u"Fn", u"second");
  EXPECT_EQ(u"Drv::[Fn]::caf\u00e9 \u4E2D", lines.at(0));  // no line end on the debugger output
  EXPECT_EQ("Drv::[Fn]::caf\xE9 ?\r\nDrv::[Fn]::second\r\n", LogFile());
}

TEST_F(Trace, FeatureWordDump) {
  Init(TRACE_MODULE_DRV, 1, 1);
  MISC_DisplayDriverFeature((1u << 27) | (1u << 10) | (1u << 3));
  ASSERT_EQ(22u, lines.size());
  EXPECT_EQ(u"Drv::[MISC_DisplayDriverFeature]::" + std::u16string(45, u'-'), lines[0]);
  // Bits 27, 10 and 3 add up to 8000000 + 400 + 8 in hex, printed without a prefix.
  EXPECT_EQ(u"Drv::[MISC_DisplayDriverFeature]::DriverFeature = 8000408", lines[1]);
  EXPECT_EQ(u"Drv::[MISC_DisplayDriverFeature]::Border filter = 1", lines[2]);
  EXPECT_EQ(u"Drv::[MISC_DisplayDriverFeature]::Support Mirel ATM = 0", lines[3]);
  EXPECT_EQ(u"Drv::[MISC_DisplayDriverFeature]::GDI = 1", lines[17]);
  // The dump closes with the same dashed line it opens with. A line added to the dump shifts this
  // index, the count of 22 and the fixed positions above.
  EXPECT_EQ(lines[0], lines[21]);
}

TEST(DebugBitmap, HeadersPaletteAndRowsBottomUp) {
  std::u16string dir = plat::FromUtf8(testroot::Root() + "/");
  WCHAR path[MAX_PATH];
  DWORD end = 0;
  HANDLE f = Dbg_OpenBitmapFile(path, &end, 600, 600, 10, 2, 1, dir.c_str(), 3);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  // 14 + 40 bytes of headers and 2 * 4 of palette make 62. A row of 10 one-bit pixels takes 2
  // bytes, padded to 4, so the file ends at 70.
  EXPECT_EQ(62u + 2 * 4, end);  // headers, two palette entries, two padded rows
  const BYTE rows[] = {0xAA, 0xC0, 0x55, 0x40};  // 2 bytes a row
  EXPECT_TRUE(Dbg_WriteBitmapData(f, rows, 10, 2, 2));
  // Closed before the file is read back, so that all data is in it.
  CloseHandle(f);
  std::u16string name(path);
  EXPECT_EQ(u".bmp", name.substr(name.size() - 4));
  EXPECT_NE(std::u16string::npos, name.find(u"/p3-"));
  std::ifstream in(plat::ToUtf8(name), std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(70u, b.size());
  EXPECT_EQ("BM", b.substr(0, 2));
  EXPECT_EQ(62, static_cast<unsigned char>(b[10]));            // pixel offset
  // 600 dots per inch divided by 0.0254 is 23622, or 5C46 in hex, stored low byte first. The
  // explicit length is needed because the bytes contain zeros.
  EXPECT_EQ(std::string("\x46\x5C\0\0", 4), b.substr(38, 4));  // 23622 pixels per metre
  EXPECT_EQ(std::string("\0\0\0\0\xFF\xFF\xFF\0", 8), b.substr(54, 8));
  // The caller passes unpadded rows from the top down; the writer pads each to four bytes and
  // stores them in reverse order.
  EXPECT_EQ(std::string("\x55\x40\0\0\xAA\xC0\0\0", 8), b.substr(62, 8));  // last row first
}

}  // namespace
