// Places, files, INI records, printer data, registry, programs and
// character rules of the support library.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <support/misc.h>
#include <win/strsafe.h>

#include "printer_fixture.h"
#include "test_root.h"

namespace {

// Paths are built as UTF-8 and the library takes UTF-16. A temporary from W() lives until the end
// of its statement, so W(x).c_str() is good only as a direct argument; a pointer needed for longer
// must come from a named string, as Records does with wpath.
std::u16string W(const std::string& s) { return plat::FromUtf8(s); }
std::string N(const std::u16string& s) { return plat::ToUtf8(s); }

// Binary mode keeps byte order marks and line ends as stored. A file that cannot be opened reads
// as "", just like an empty one, so a test that must tell them apart also calls access().
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is a temporary, so the bytes are written out and the
// file closed before the next statement runs.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns a string.
std::string PathOf(DWORD kind) {
  WCHAR buf[MAX_PATH];
  EXPECT_EQ(1, MISC_GetPathName(buf, MAX_PATH, kind));
  return N(buf);
}

TEST(PathName, FoldersOfTheKinds) {
  const std::string root = testroot::Root();
  // Kinds are bit flags: a folder kind alone gives the folder with its closing slash, and a file
  // flag such as PATH_STATUS_INI puts the file name straight after that slash.
  const struct {
    DWORD kind;
    std::string expected;
  } cases[] = {
      {PATH_SHARED_DOCS, root + "/Public/Documents/"},
      {PATH_WINDOWS_TEMP, root + "/windows/temp/"},
      {PATH_SYSTEM, root + "/windows/system32/"},
      {PATH_WINDOWS, root + "/windows/"},
      {PATH_DRIVER, root + "/windows/system32/spool/drivers/x64/3/"},
      {PATH_TEMP, root + "/temp/"},
      {PATH_SHARED_DOCS | PATH_STATUS_INI, root + "/Public/Documents/StatusMonitorV3.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, PathOf(c.kind)) << std::hex << c.kind;
  WCHAR buf[MAX_PATH];
  EXPECT_EQ(0, MISC_GetPathName(buf, MAX_PATH, 0x00400000));
  EXPECT_EQ(0, MISC_GetPathName(nullptr, MAX_PATH, PATH_TEMP));
  EXPECT_EQ(0, MISC_GetPathName(buf, 10, PATH_TEMP));  // does not fit: refused
}

TEST(PathName, UniqueNamesCarryTheLabelAndDoNotExistYet) {
  std::string p = PathOf(PATH_TEMP | PATH_EXT_BMP);
  // The label is "$" and four hex digits, and the first of five decimal numbers follows it with no
  // separator, so the two run together in the name.
  std::regex shape(".*/temp/\\$[0-9A-F]{4}[0-9]+_[0-9]+_[0-9]+_[0-9]+_[0-9]+\\.bmp");
  EXPECT_TRUE(std::regex_match(p, shape)) << p;
  // The call only makes up a name. Creating the file is left to the caller.
  EXPECT_NE(0, access(p.c_str(), F_OK));
  // With two extension flags set, one extension is used, not both: .spl wins over .txt.
  std::string both = PathOf(PATH_TEMP | PATH_EXT_TXT | PATH_EXT_SPL);
  EXPECT_EQ(".spl", both.substr(both.size() - 4));
  EXPECT_EQ(std::string::npos, both.find(".txt"));
}

TEST(PathName, UniqueNamesOfConcurrentProcessesDiffer) {
  constexpr int kProcs = 4;
  std::string out = testroot::Root() + "/names";
  std::vector<pid_t> pids;
  for (int i = 0; i < kProcs; ++i) {
    // Each child reports through its exit code and a file of its own, because an EXPECT that fails
    // in a child would be recorded only in the child's copy of the test state.
    pid_t pid = fork();
    if (pid == 0) {
      WCHAR buf[MAX_PATH];
      if (!MISC_GetPathName(buf, MAX_PATH, PATH_TEMP | PATH_EXT_SPL)) _exit(1);
      // Claim it, as callers do, so that the next name must differ.
      HANDLE f = CreateFileW(buf, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      // CREATE_NEW fails when the file exists, so a name already claimed by another child ends
      // here with exit code 2.
      if (f == INVALID_HANDLE_VALUE) _exit(2);
      CloseHandle(f);
      // _exit runs no destructors and flushes no streams. The name still reaches the file because
      // this temporary stream is closed at the end of the statement.
      std::ofstream(out + std::to_string(i)) << N(buf);
      _exit(0);
    }
    pids.push_back(pid);
  }
  std::set<std::string> names;
  for (int i = 0; i < kProcs; ++i) {
    int status = 0;
    // The wait must come before the read, or the child's file might not be written yet.
    waitpid(pids[static_cast<size_t>(i)], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    names.insert(ReadBytes(out + std::to_string(i)));
  }
  // The set drops duplicates, so it reaches four entries only if all four names differ.
  EXPECT_EQ(static_cast<size_t>(kProcs), names.size());
}

TEST(PathName, ExchangeFileIsMadeUtf16) {
  std::string path = testroot::Root() + "/Public/Documents/" + N(EXCHANGE_INI_NAME);
  WriteBytes(path, "[Printer Information]\r\nContinuePrint=1\r\n");  // not UTF-16
  EXPECT_EQ(path, PathOf(PATH_SHARED_DOCS | PATH_EXCHANGE_INI));
  // The 8-bit text is gone, not converted: the file is replaced by a bare UTF-16 mark, FF FE, with
  // no sections in it.
  EXPECT_EQ(std::string("\xFF\xFE", 2), ReadBytes(path));
  ASSERT_TRUE(MISC_WriteProfileString(u"Printer Information", u"ContinuePrint", u"0", W(path).c_str()));
  EXPECT_EQ(path, PathOf(PATH_SHARED_DOCS | PATH_EXCHANGE_INI));  // kept: already UTF-16
  // The default 9 tells the two outcomes apart: had the second call emptied the file again, this
  // read would give 9 instead of the stored 0.
  EXPECT_EQ(0u, GetPrivateProfileIntW(u"Printer Information", u"ContinuePrint", 9, W(path).c_str()));
}

TEST(UniFile, Results) {
  std::string path = testroot::Root() + "/u.ini";
  // The codes in turn: -1 for no file, -2 for a file that does not start as UTF-16, 1 for a good
  // one, and 0 for a name of 300 characters, longer than MAX_PATH.
  EXPECT_EQ(-1, MISC_CheckUniFile(W(path).c_str()));
  WriteBytes(path, "ab");
  EXPECT_EQ(-2, MISC_CheckUniFile(W(path).c_str()));
  // Works over an existing file too: the "ab" that was refused just before is replaced.
  EXPECT_EQ(1, MISC_CreateUniFile(W(path).c_str()));
  EXPECT_EQ(1, MISC_CheckUniFile(W(path).c_str()));
  EXPECT_EQ(0, MISC_CheckUniFile(std::u16string(300, u'x').c_str()));
}

TEST(GetDirectory, SharedDocumentsFolder) {
  WCHAR buf[MAX_PATH];
  EXPECT_EQ(1, MISC_GetDirectory(buf));
  EXPECT_EQ(testroot::Root() + "/Public/Documents/", N(buf));
}

TEST(Files, RemoveAndRename) {
  std::string a = testroot::Root() + "/a", b = testroot::Root() + "/b";
  WriteBytes(a, "new");
  WriteBytes(b, "old");
  // The target exists already and is replaced, so "old" is lost without an error.
  EXPECT_EQ(1, MISC_Rename(W(a).c_str(), W(b).c_str()));
  EXPECT_EQ("new", ReadBytes(b));
  EXPECT_NE(0, access(a.c_str(), F_OK));
  EXPECT_EQ(1, MISC_Remove(W(b).c_str()));
  EXPECT_NE(0, access(b.c_str(), F_OK));
  EXPECT_EQ(1, MISC_Remove(W(b).c_str()));  // nothing to remove: no wait
  // A missing source fails a rename, while removing a missing file counts as done.
  EXPECT_EQ(0, MISC_Rename(W(a).c_str(), W(b).c_str()));
}

TEST(Files, CopyAppendsAndReportsItsErrors) {
  std::string src = testroot::Root() + "/src", dst = testroot::Root() + "/dst";
  // -4 stands for a file that cannot be opened on either side: here the source is missing, and at
  // the end of the test the target's folder is.
  EXPECT_EQ(-4, MISC_CopyFile(W(src).c_str(), W(dst).c_str()));
  WriteBytes(src, "");
  // An empty source is an error of its own, yet the target has been created by then, so a caller
  // that gets -2 finds an empty file left behind.
  EXPECT_EQ(-2, MISC_CopyFile(W(src).c_str(), W(dst).c_str()));
  EXPECT_EQ(0, access(dst.c_str(), F_OK));  // created, empty
  EXPECT_EQ("", ReadBytes(dst));
  WriteBytes(src, "abc");
  EXPECT_EQ(1, MISC_CopyFile(W(src).c_str(), W(dst).c_str()));
  EXPECT_EQ(1, MISC_CopyFile(W(src).c_str(), W(dst).c_str()));
  // The copy adds to the end of the target, so two copies of "abc" give six bytes. A caller that
  // wants a plain replacement must remove the target first.
  EXPECT_EQ("abcabc", ReadBytes(dst));
  EXPECT_EQ(-4, MISC_CopyFile(W(src).c_str(), W(testroot::Root() + "/no/such/dir/x").c_str()));
}

TEST(Files, CopyOfASourceOfExactlyOneBufferSucceeds) {
  std::string src = testroot::Root() + "/big", dst = testroot::Root() + "/big.copy";
  // The source fills the copy buffer exactly, so nothing is left for a further read. That must
  // still end in 1, not in the -2 of an empty source.
  std::string data(6451200, '\0');
  // The pattern repeats only every 256 bytes, so lost or shifted bytes show up in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  WriteBytes(src, data);
  EXPECT_EQ(1, MISC_CopyFile(W(src).c_str(), W(dst).c_str()));
  // Compared inside EXPECT_TRUE so that a failure does not print both six-megabyte strings.
  EXPECT_TRUE(ReadBytes(dst) == data);
}

// Stores binary records as text in an INI file. The test listener makes the new root before the
// fixture is built, so path already points into it. wpath is built from path and must stay
// declared after it.
class Records : public ::testing::Test {
 protected:
  std::string path = testroot::Root() + "/wm.ini";
  std::u16string wpath = W(path);
  void SetUp() override { MISC_CreateUniFile(wpath.c_str()); }
  std::u16string Value() {
    // Room for the longest stored value here, 3128 characters, and its closing zero.
    WCHAR buf[4000];
    GetPrivateProfileStringW(u"WM", u"Item", u"", buf, 4000, wpath.c_str());
    return buf;
  }
};

TEST_F(Records, Base64SizesOfTheStoredRecords) {
  // Three bytes become four characters, and the last group is filled up with "=". 1784 is 594
  // groups and 2 bytes over: 595 * 4 = 2380 characters with one "=". 2344 is 781 groups and 1 byte
  // over: 782 * 4 = 3128 with two.
  const struct {
    DWORD size;
    size_t chars;
    const char16_t* tail;
  } cases[] = {{1784, 2380, u"="}, {2344, 3128, u"=="}, {3, 4, u""}, {1, 4, u"=="}};
  for (const auto& c : cases) {
    std::vector<BYTE> record(c.size);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<BYTE>(i * 31 + 7);
    ASSERT_EQ(1, MISC_WritePrivateProfileStruct(u"WM", u"Item", record.data(), c.size, wpath.c_str()));
    std::u16string v = Value();
    EXPECT_EQ(c.chars, v.size()) << c.size;
    std::u16string tail(c.tail);
    EXPECT_EQ(tail, v.substr(v.size() - tail.size()));
    // With no padding expected, the comparison above matches two empty strings and proves nothing,
    // so the last character is checked by itself.
    if (tail.empty()) {
      EXPECT_NE(u'=', v.back());
    }
    // Filled with 0xEE so that bytes the read fails to set do not pass for decoded ones.
    std::vector<BYTE> back(c.size, 0xEE);
    ASSERT_EQ(1, MISC_GetPrivateProfileStruct(u"WM", u"Item", back.data(), c.size, wpath.c_str()));
    EXPECT_EQ(record, back) << c.size;
  }
  std::vector<BYTE> known = {'M', 'a', 'n'};
  MISC_WritePrivateProfileStruct(u"WM", u"Item", known.data(), 3, wpath.c_str());
  EXPECT_EQ(u"TWFu", Value());
}

TEST_F(Records, ShortDamagedAndMissingValues) {
  WritePrivateProfileStringW(u"WM", u"Item", u"TWFu", wpath.c_str());
  std::vector<BYTE> record(1784, 0xEE);
  // Four characters decode to three bytes, yet the read succeeds: the other 1781 bytes are set to
  // zero, not left at 0xEE. Success therefore does not mean that the stored record was complete.
  ASSERT_EQ(1, MISC_GetPrivateProfileStruct(u"WM", u"Item", record.data(), 1784, wpath.c_str()));
  EXPECT_EQ('M', record[0]);
  EXPECT_EQ('n', record[2]);
  EXPECT_EQ(std::vector<BYTE>(1781, 0), std::vector<BYTE>(record.begin() + 3, record.end()));

  WritePrivateProfileStringW(u"WM", u"Item", u"!!!!TW\u4E2Du", wpath.c_str());  // strangers are zero bits
  ASSERT_EQ(1, MISC_GetPrivateProfileStruct(u"WM", u"Item", record.data(), 6, wpath.c_str()));
  // "!!!!" gives three zero bytes. In the second group T is 010011, W is 010110, the stranger
  // 000000 and u 101110. Joined and cut into eights, they read 4D, 60, 2E.
  EXPECT_EQ(std::vector<BYTE>({0, 0, 0, 'M', '`', 0x2E}), std::vector<BYTE>(record.begin(), record.begin() + 6));

  std::vector<BYTE> untouched(16, 0xAB);
  // A missing or empty value returns 0 and leaves the buffer alone, unlike a short value, which
  // clears the rest.
  EXPECT_EQ(0, MISC_GetPrivateProfileStruct(u"WM", u"Missing", untouched.data(), 16, wpath.c_str()));
  EXPECT_EQ(std::vector<BYTE>(16, 0xAB), untouched);
  WritePrivateProfileStringW(u"WM", u"Empty", u"", wpath.c_str());
  EXPECT_EQ(0, MISC_GetPrivateProfileStruct(u"WM", u"Empty", untouched.data(), 16, wpath.c_str()));
  // A value longer than the record never writes past it.
  WritePrivateProfileStringW(u"WM", u"Long", std::u16string(400, u'A').c_str(), wpath.c_str());
  // 400 characters would decode to 300 bytes. The record is said to be 4 bytes long, and the four
  // bytes behind it stand guard.
  std::vector<BYTE> guarded(8, 0xCD);
  ASSERT_EQ(1, MISC_GetPrivateProfileStruct(u"WM", u"Long", guarded.data(), 4, wpath.c_str()));
  EXPECT_EQ(std::vector<BYTE>({0, 0, 0, 0, 0xCD, 0xCD, 0xCD, 0xCD}), guarded);
}

TEST(PrinterData, DwordAndStringReads) {
  HANDLE p = testprinter::Add();
  testprinter::SetDword(p, u"Drv", 3);
  // Names match without regard to case. The default comes back for a missing value and for a null
  // printer alike.
  EXPECT_EQ(3u, MISC_GetPrinterDataDWORD(p, u"drv", 9));
  EXPECT_EQ(9u, MISC_GetPrinterDataDWORD(p, u"Missing", 9));
  EXPECT_EQ(9u, MISC_GetPrinterDataDWORD(nullptr, u"Drv", 9));
  const char16_t text[] = u"C:quorlen.ini";
  SetPrinterDataW(p, u"wmIniFile", REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  WCHAR buf[MAX_PATH];
  // The room is passed in bytes, but the result counts characters without the closing zero: 13
  // here, from 28 stored bytes.
  EXPECT_EQ(13u, MISC_GetPrinterDataString(p, u"wmIniFile", buf, sizeof buf));
  EXPECT_EQ(std::u16string(text), buf);
  WCHAR small[5];
  EXPECT_EQ(0u, MISC_GetPrinterDataString(p, u"wmIniFile", small, sizeof small));  // too long: refused
  EXPECT_EQ(0, small[0]);
  // A stored text without its zero still comes back terminated.
  SetPrinterDataW(p, u"Raw", REG_SZ, reinterpret_cast<const BYTE*>(u"abc"), 6);
  EXPECT_EQ(3u, MISC_GetPrinterDataString(p, u"Raw", buf, sizeof buf));
  EXPECT_EQ(0u, MISC_GetPrinterDataString(p, u"Missing", buf, sizeof buf));
  ClosePrinter(p);
}

TEST(NumberList, OneReaderForEveryList) {
  constexpr LONGLONG kMax32 = 0xFFFFFFFFLL;
  const struct {
    const char16_t* text;
    DWORD flags;
    // Numbers are 64 bits wide so that one type holds both the unsigned maximum and negative
    // values. Numbers too large are held at the limit, not wrapped: 0xFFFFFFFF unsigned, and
    // 0x7FFFFFFF either way when signed.
    std::vector<LONGLONG> numbers;
  } kCases[] = {
      {u"2|15|", 0, {2, 15}},
      {u"2|15|7", 0, {2, 15}},                   // no bar, no number
      {u"", 0, {}},
      {u"|", 0, {0}},                            // an empty part reads as 0
      {u"   8|  10|", 0, {8, 10}},                // "%4d|" as the system writes it
      {u"\t8| \t10|", 0, {8, 10}},
      {u"12abc|x|", 0, {12, 0}},                 // leading digits only
      {u"1 2|", 0, {1}},                         // digits after a gap are not the number
      {u"-5|+5|", 0, {0, 0}},                    // unsigned: a sign is no digit
      {u"  -5| +5|-|", NUMLIST_SIGNED, {-5, 5, 0}},
      {u"99999999999|1|", 0, {kMax32, 1}},
      {u"99999999999|-99999999999|", NUMLIST_SIGNED, {0x7FFFFFFF, -0x7FFFFFFF}},
      {u"4294967295|", 0, {kMax32}},
  };
  for (const auto& c : kCases) {
    LONGLONG v[8] = {};
    // The length 100 is more than any text here has, so the closing zero ends the read.
    int n = MISC_ParseNumberList(c.text, 100, v, 8, c.flags);
    // Errors are negative, and v + n below would then point before the array, so the test must
    // stop here.
    ASSERT_GE(n, 0) << N(c.text);
    EXPECT_EQ(std::vector<LONGLONG>(v, v + n), c.numbers) << N(c.text);
  }
  // A list longer than the room is refused whole, never cut.
  LONGLONG two[3] = {7, 7, 7};
  EXPECT_EQ(NUMLIST_TOO_MANY, MISC_ParseNumberList(u"1|2|3|", 6, two, 2, 0));
  // The room was given as two, so the third element must keep its 7.
  EXPECT_EQ(7, two[2]);
  EXPECT_EQ(2, MISC_ParseNumberList(u"1|2|", 4, two, 2, 0));
  // The length bounds the read even without a zero.
  EXPECT_EQ(1, MISC_ParseNumberList(u"1|2|", 2, two, 2, 0));
}

TEST(NumberList, PrinterDataOfAnySizeUpToTheLimit) {
  HANDLE p = testprinter::Add();
  LONGLONG v[4] = {};
  EXPECT_EQ(NUMLIST_MISSING, MISC_GetPrinterDataNumbers(p, u"FEATURE", 4096, v, 4, NUMLIST_SIGNED));
  // Stored with a buffer far larger than its text, as USB answers are.
  std::vector<char16_t> big(2048, 0);
  std::u16string text = u"   3|  12|";
  std::copy(text.begin(), text.end(), big.begin());
  // 2048 characters are 4096 bytes, exactly the limit. The limit is held against the stored size,
  // not the ten characters of text, which is why 4094 is refused below.
  SetPrinterDataW(p, u"FEATURE", REG_SZ, reinterpret_cast<const BYTE*>(big.data()), 4096);
  ASSERT_EQ(2, MISC_GetPrinterDataNumbers(p, u"feature", 4096, v, 4, NUMLIST_SIGNED));
  EXPECT_EQ(3, v[0]);
  EXPECT_EQ(12, v[1]);
  EXPECT_EQ(NUMLIST_MISSING, MISC_GetPrinterDataNumbers(p, u"FEATURE", 4094, v, 4, 0));  // over the limit
  EXPECT_EQ(NUMLIST_TOO_MANY, MISC_GetPrinterDataNumbers(p, u"FEATURE", 4096, v, 1, 0));
  testprinter::SetDword(p, u"Number", 5);
  // A value that is not text gives the same result as one that is absent or over the limit, so a
  // caller cannot tell these apart.
  EXPECT_EQ(NUMLIST_MISSING, MISC_GetPrinterDataNumbers(p, u"Number", 4096, v, 4, 0));  // no text
  ClosePrinter(p);
}

TEST(Registry, MakerKeyValues) {
  DWORD v = 7;
  EXPECT_EQ(0, MISC_GetRegValue(u"OnOff", &v, u"statmon"));
  // A failed read sets the result to 0 and does not keep the caller's 7, so a default must be
  // applied after the call.
  EXPECT_EQ(0u, v);
  EXPECT_EQ(1, MISC_SetRegValue(u"OnOff", 5, u"statmon"));
  EXPECT_EQ(1, MISC_GetRegValue(u"onoff", &v, u"STATMON"));
  EXPECT_EQ(5u, v);
  HKEY key = nullptr;
  // Fixes the place in the registry: the subkey name passed to the calls sits under the maker's
  // Printer key.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\Quorlen\\Printer\\statmon", 0, KEY_READ, &key));
  RegCloseKey(key);
}

TEST(ShellExecute, TimesOutOrWaits) {
  // The first argument is the time limit in milliseconds. 0 means that the program outlasted it; 1
  // covers a program that ended and one that never started.
  EXPECT_EQ(0, MISC_ShellExecute(100, u"sleep", u"1", 0));
  EXPECT_EQ(1, MISC_ShellExecute(5000, u"true", nullptr, 0));
  EXPECT_EQ(1, MISC_ShellExecute(100, u"/no/such/program", nullptr, 0));  // as the system: not started is 1
}

TEST(ShellExecute, FaxDriverWaitsForeverUnlessTheFaxFileSetsANumber) {
  std::u16string str = W(testroot::Root() + "/Public/Documents/str.ini");
  WritePrivateProfileStringW(u"Edit Number", u"Number", u"1", str.c_str());
  // With 0x200 the Number entry decides whether the limit holds. At 1 the 100 ms apply and the
  // half-second sleep outlasts them; at 0 the limit is ignored and the call waits for the end.
  EXPECT_EQ(0, MISC_ShellExecute(100, u"sleep", u"0.5", 0x200));
  WritePrivateProfileStringW(u"Edit Number", u"Number", u"0", str.c_str());
  EXPECT_EQ(1, MISC_ShellExecute(100, u"sleep", u"0.5", 0x200));
}

TEST(CheckString, Rules) {
  const struct {
    const char16_t* text;
    int rule;
    int expected;
  } cases[] = {
      {u"Print me ~", CHECK_PRINTABLE_ASCII, 1}, {u"tab\there", CHECK_PRINTABLE_ASCII, 0},
      {u"\u00e9", CHECK_PRINTABLE_ASCII, 0},     {u"1234-56", CHECK_NO_LETTER, 1},
      {u"12a", CHECK_NO_LETTER, 0},              {u"12\u00e9", CHECK_NO_LETTER, 0},
      {u"abc", CHECK_NO_DIGIT, 1},               {u"ab1", CHECK_NO_DIGIT, 0},
      {u"John Doe@host.example", CHECK_ID_CHARS, 1}, {u"a_b-c#d;e", CHECK_ID_CHARS, 1},
      {u"Doe, John", CHECK_ID_CHARS, 0},         {u"0123*#!Pp", CHECK_DIAL_CHARS, 1},
      {u"012x", CHECK_DIAL_CHARS, 0},            {u"no bar", CHECK_NO_BAR, 1},
      {u"a|b", CHECK_NO_BAR, 0},                 {u"|||", 9, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, MISC_CheckString(c.text, lstrlenW(c.text), c.rule)) << N(c.text) << " rule " << c.rule;
  }
  EXPECT_EQ(1, MISC_CheckString(u"ab,cd", 2, CHECK_ID_CHARS));  // only the first length count
  EXPECT_EQ(1, MISC_CheckString(u"ab", 100, CHECK_ID_CHARS));   // never past the end
}

TEST(AsciiToUtf8, ConvertsOrRefuses) {
  char out[8];
  EXPECT_EQ(1, MISC_AsciiToUTF8("caf\xE9", out, sizeof out));
  EXPECT_STREQ("caf\xC3\xA9", out);
  // The four input bytes become five, as 0xE9 turns into C3 A9, and the closing zero makes six.
  // Five bytes of room are one too few, and the call refuses instead of cutting.
  char small[5];
  EXPECT_EQ(0, MISC_AsciiToUTF8("caf\xE9", small, sizeof small));
}

TEST(OsVersion, NtFamily) {
  DWORD code = GetOsVersionCode();
  EXPECT_GT(code & 0xFFFF, 16u);
  // The mask keeps the top four bits, so the other three of them must be clear as well.
  EXPECT_EQ(0x10000000u, code & 0xF0000000u);
}

}  // namespace
