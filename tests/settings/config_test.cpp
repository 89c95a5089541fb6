// The refresh of a printer's data from its driver settings, the status
// monitor's key, the TCP/IP port's address and the repair of program paths.
#include <gtest/gtest.h>

#include <string>

#include <settings/config.h>
#include <support/misc.h>
#include <win/winreg.h>
#include <win/winspool.h>
#include <win/winspool_ports.h>

#include "printer_fixture.h"

namespace {

// Creates the key when it is absent. A failed assertion leaves only this helper, so the caller
// goes on.
void SetRegDword(const std::u16string& key, const char16_t* name, DWORD v) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(k);
}

// The size is in bytes and counts the terminator: model.dat takes (9 + 1) * 2 = 20.
void SetRegText(const std::u16string& key, const char16_t* name, const std::u16string& v) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                 static_cast<DWORD>((v.size() + 1) * 2));
  RegCloseKey(k);
}

// The last part must equal the driver name that Add gives the printers, as the settings are found
// through it.
const std::u16string kDriverKey = u"software\\Quorlen\\Printer\\Test Driver";
const std::u16string kMonitorKey = u"software\\Quorlen\\Printer\\statmon";

class ConfigTest : public ::testing::Test {
 protected:
  HANDLE Add(const char16_t* name, DWORD attributes, const std::u16string& port = u"FILE:") {
    HANDLE h = testprinter::Add(name, port, attributes, u"Test Driver");
    EXPECT_NE(h, nullptr);
    return h;
  }

  // Language differs from the 1041 that a test puts into the monitor's key, so the source of the
  // result can be told. The 200 characters of wmIniFile are more than the printer data takes, and
  // PrintSpeed and WebAddress are absent for the check that missing settings are skipped.
  void SetUp() override {
    SetRegDword(kDriverKey, u"DriverFeature", 0x08000000);
    SetRegDword(kDriverKey, u"Language", 1033);
    SetRegText(kDriverKey, u"DataFile", u"model.dat");
    SetRegText(kDriverKey, u"wmIniFile", std::u16string(200, u'w'));
    SetRegText(kDriverKey, u"smAppName", u"statmon.exe");
    SetRegText(kDriverKey, u"DriverPaperFormat", u"2|15|");
  }

  static std::u16string Text(HANDLE p, const char16_t* name) {
    WCHAR buf[1024];
    MISC_GetPrinterDataString(p, name, buf, sizeof buf);
    return buf;
  }

  // Asks with no buffer, so a value that exists may also give an error; only ERROR_FILE_NOT_FOUND
  // means that it is missing.
  static bool Has(HANDLE p, const char16_t* name) {
    DWORD type = 0, needed = 0;
    return GetPrinterDataW(p, name, &type, nullptr, 0, &needed) != ERROR_FILE_NOT_FOUND;
  }

  // The result must end in a separator, since the tests append file names to it directly.
  static std::u16string Dir(DWORD kind) {
    WCHAR buf[MAX_PATH];
    MISC_GetPathName(buf, MAX_PATH, kind | PATH_DIRECTORY);
    return buf;
  }
};

TEST_F(ConfigTest, LocalPrinterIsRefreshed) {
  SetRegDword(kMonitorKey, u"AtmMode", 2);
  SetRegDword(kMonitorKey, u"Language", 1041);
  HANDLE p = Add(u"Local", PRINTER_ATTRIBUTE_LOCAL);
  ASSERT_EQ(MISC_SetPrinterInfo(u"Local"), 1);
  EXPECT_EQ(MISC_GetPrinterDataDWORD(p, u"DriverFeature", 0), 0x08000000u);
  EXPECT_EQ(MISC_GetPrinterDataDWORD(p, u"AtmMode", 0), 2u);
  EXPECT_EQ(MISC_GetPrinterDataDWORD(p, u"Language", 0), 1041u);  // the monitor's key wins
  // The settings hold bare file names; the refresh puts a directory before them, a different kind
  // for each of these two. The paper list is copied as it is.
  EXPECT_EQ(Text(p, u"DataFile"), Dir(PATH_SHARED_DOCS) + u"model.dat");
  EXPECT_EQ(Text(p, u"smAppName"), Dir(PATH_DRIVER) + u"statmon.exe");
  EXPECT_EQ(Text(p, u"DriverPaperFormat"), u"2|15|");
  // The watermark file's path is stored in 260 bytes: at most 129 characters.
  DWORD type = 0, needed = 0;
  GetPrinterDataW(p, u"wmIniFile", &type, nullptr, 0, &needed);
  EXPECT_EQ(needed, 260u);
  // 260 bytes are 130 characters, and the terminator takes one of them.
  EXPECT_EQ(Text(p, u"wmIniFile").size(), 129u);
  // What the driver settings lack is skipped.
  EXPECT_FALSE(Has(p, u"PrintSpeed"));
  EXPECT_FALSE(Has(p, u"WebAddress"));
  EXPECT_FALSE(Has(p, u"ServerPrinterIP"));
  ClosePrinter(p);
}

TEST_F(ConfigTest, LanguageFromDriverSettingsWithoutMonitorKey) {
  HANDLE p = Add(u"Local", PRINTER_ATTRIBUTE_LOCAL);
  ASSERT_EQ(MISC_SetPrinterInfo(u"Local"), 1);
  EXPECT_EQ(MISC_GetPrinterDataDWORD(p, u"Language", 0), 1033u);
  EXPECT_FALSE(Has(p, u"AtmMode"));
  ClosePrinter(p);
}

TEST_F(ConfigTest, SharedAndUnknownPrintersAreNotRefreshed) {
  HANDLE p = Add(u"Shared", PRINTER_ATTRIBUTE_NETWORK);
  EXPECT_EQ(MISC_SetPrinterInfo(u"Shared"), 0);
  // The return value alone would not show this: the missing value proves that DriverFeature was
  // not written before the refusal.
  EXPECT_FALSE(Has(p, u"DriverFeature"));
  ClosePrinter(p);
  EXPECT_EQ(MISC_SetPrinterInfo(u"Nobody"), 0);
  EXPECT_EQ(MISC_SetPrinterInfo(nullptr), 0);
}

TEST_F(ConfigTest, TcpPortGivesThePrinterAddress) {
  // The address is taken from the port the printer is on; the printer on FILE: in the first test
  // gets no ServerPrinterIP.
  std::u16string port = testprinter::TcpPort("10.1.2.3");
  HANDLE p = Add(u"Net", PRINTER_ATTRIBUTE_LOCAL, port);
  ASSERT_EQ(MISC_SetPrinterInfo(u"Net"), 1);
  EXPECT_EQ(Text(p, u"ServerPrinterIP"), u"10.1.2.3");
  ClosePrinter(p);
}

TEST_F(ConfigTest, DriverSettingReads) {
  HANDLE p = Add(u"Local", PRINTER_ATTRIBUTE_LOCAL);
  // Starts at 7 so that the 0 after the failed read shows the output being cleared, not left
  // alone.
  DWORD v = 7;
  EXPECT_EQ(MISC_GetValueFromDriverSetting(p, u"DriverFeature", &v), 1);
  EXPECT_EQ(v, 0x08000000u);
  EXPECT_EQ(MISC_GetValueFromDriverSetting(p, u"Missing", &v), 0);
  EXPECT_EQ(v, 0u);
  WCHAR buf[4] = u"xyz";
  EXPECT_EQ(MISC_GetStringFromDriverSetting(p, u"Missing", buf, sizeof buf), 0);
  EXPECT_EQ(buf[0], 0);
  WCHAR big[64];
  EXPECT_EQ(MISC_GetStringFromDriverSetting(p, u"DataFile", big, sizeof big), 1);
  EXPECT_EQ(std::u16string(big), u"model.dat");
  // A text longer than the buffer is not cut into a wrong name.
  buf[0] = u'x';
  // The name needs 20 bytes and buf has 8. The call fails and empties the buffer, so the x put
  // there before must be gone.
  EXPECT_EQ(MISC_GetStringFromDriverSetting(p, u"DataFile", buf, sizeof buf), 0);
  EXPECT_EQ(buf[0], 0);
  ClosePrinter(p);
}

// Three cases: a path in another directory keeps its file name and gets the driver's directory, in
// the structure and in the printer data; a path already there and a name without a directory stay
// as they are.
TEST_F(ConfigTest, ProgramPathsMoveIntoTheDriverDirectory) {
  HANDLE p = Add(u"Local", PRINTER_ATTRIBUTE_LOCAL);
  std::u16string dir = Dir(PATH_DRIVER);
  ProgramPaths paths{};
  std::u16string old = u"C:\\Windows\\old\\drivers\\statmon.exe";
  std::u16string current = dir + u"wm.exe";
  std::char_traits<char16_t>::copy(paths.smAppName, old.c_str(), old.size() + 1);
  std::char_traits<char16_t>::copy(paths.wmAppName, current.c_str(), current.size() + 1);
  std::char_traits<char16_t>::copy(paths.TvxDriverUI, u"plain", 6);
  RegDataCorrection(p, &paths);
  EXPECT_EQ(std::u16string(paths.smAppName), dir + u"statmon.exe");
  EXPECT_EQ(Text(p, u"smAppName"), dir + u"statmon.exe");
  EXPECT_EQ(std::u16string(paths.wmAppName), current);
  EXPECT_EQ(std::u16string(paths.TvxDriverUI), u"plain");
  // Unchanged paths are not written back, so the printer gains no value for them.
  EXPECT_FALSE(Has(p, u"wmAppName"));
  EXPECT_FALSE(Has(p, u"TvxDriverUI"));
  ClosePrinter(p);
}

}  // namespace
