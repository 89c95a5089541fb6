// The spooler's printers and printer data and the registry, kept in the
// store; several processes at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <plat/state.h>
#include <win/strsafe.h>
#include <win/winspool.h>

#include "test_root.h"

namespace {

// Returns an open handle that the caller has to close, or null with the reason in the last error.
// The casts are needed because the structure has non-const string pointers.
HANDLE AddPrinter(const char16_t* name) {
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(name);
  info.pDriverName = const_cast<LPWSTR>(u"Quorlen GDI");
  info.pPortName = const_cast<LPWSTR>(u"FILE:");
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  return AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
}

// Uses expectations, which do not stop the test: after a failed read the caller goes on with the 0
// that v started with.
DWORD GetDword(HANDLE p, const char16_t* name) {
  DWORD v = 0, type = 0, needed = 0;
  EXPECT_EQ(ERROR_SUCCESS, GetPrinterDataW(p, name, &type, reinterpret_cast<BYTE*>(&v), 4, &needed));
  EXPECT_EQ(REG_DWORD, type);
  return v;
}

TEST(Printers, AddOpenDescribeAndDelete) {
  HANDLE p = AddPrinter(u"Office");
  ASSERT_NE(nullptr, p);
  // Names that differ only in case are the same printer, so the second one is refused.
  EXPECT_EQ(nullptr, AddPrinter(u"OFFICE"));
  EXPECT_EQ(ERROR_PRINTER_ALREADY_EXISTS, GetLastError());
  EXPECT_EQ(nullptr, AddPrinter(u"bad,name"));
  EXPECT_EQ(ERROR_INVALID_PRINTER_NAME, GetLastError());

  DWORD needed = 0;
  // The usual two calls: the first, without a buffer, fails but reports the size in bytes, and the
  // second fills a buffer of that size.
  EXPECT_FALSE(GetPrinterW(p, 2, nullptr, 0, &needed));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterW(p, 2, buf.data(), needed, &needed));
  // The structure's string pointers lead into the same buffer, so buf must stay unchanged while
  // info is in use.
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  EXPECT_EQ(std::u16string(u"Office"), info->pPrinterName);
  EXPECT_EQ(std::u16string(u"Quorlen GDI"), info->pDriverName);
  EXPECT_EQ(std::u16string(u"FILE:"), info->pPortName);
  EXPECT_EQ(PRINTER_ATTRIBUTE_LOCAL, info->Attributes);
  ClosePrinter(p);

  HANDLE again = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"office", &again, nullptr));
  // Closing the handle does not remove the printer; it stays in the store and is listed below.
  ClosePrinter(AddPrinter(u"Lab"));
  DWORD returned = 0;
  // The result is not checked, since this call is made only to learn the size.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
  buf.assign(needed, 0);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &returned));
  // Exactly two, so this relies on the store holding no printers from elsewhere.
  ASSERT_EQ(2u, returned);
  // Lab was added after Office but comes first, because the list is in name order.
  EXPECT_EQ(std::u16string(u"Lab"), reinterpret_cast<PRINTER_INFO_2W*>(buf.data())[0].pPrinterName);

  // Deleting goes through an open handle and does not close it, so the handle still has to be
  // closed afterwards.
  ASSERT_TRUE(DeletePrinter(again));
  ClosePrinter(again);
  HANDLE gone = nullptr;
  EXPECT_FALSE(OpenPrinterW(u"Office", &gone, nullptr));
  EXPECT_EQ(ERROR_INVALID_PRINTER_NAME, GetLastError());
  // The handle was closed above, and a second close is reported as a failure.
  EXPECT_FALSE(ClosePrinter(again));
}

TEST(PrinterData, TypedValuesWithNamesWithoutCase) {
  HANDLE p = AddPrinter(u"P");
  DWORD dword = 0x12345678;
  ULONGLONG qword = 0x1122334455667788ULL;
  const char16_t text[] = u"GDI_Driver";
  const BYTE bin[] = {0, 1, 2, 0xFF};
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(p, u"DebugLevel", REG_DWORD, reinterpret_cast<BYTE*>(&dword), 4));
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(p, u"Big", REG_QWORD, reinterpret_cast<BYTE*>(&qword), 8));
  // The size is in bytes and includes the terminator: 11 units of 2 bytes make 22.
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(p, u"Text", REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text));
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(p, u"Bin", REG_BINARY, bin, sizeof bin));
  // A REG_DWORD must have exactly 4 bytes. The refused value is not stored, as the list of names
  // below confirms.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, SetPrinterDataW(p, u"Bad", REG_DWORD, bin, 3));

  EXPECT_EQ(0x12345678u, GetDword(p, u"DEBUGLEVEL"));
  dword = 7;
  // Replaces the value stored as "DebugLevel". The enumeration below finds that first spelling,
  // and only once.
  SetPrinterDataW(p, u"debuglevel", REG_DWORD, reinterpret_cast<BYTE*>(&dword), 4);  // name stays
  EXPECT_EQ(7u, GetDword(p, u"DebugLevel"));

  DWORD type = 0, needed = 0;
  BYTE small[2];
  // Two bytes cannot hold the 22 of the text, so the call fails but still reports the size needed.
  EXPECT_EQ(ERROR_MORE_DATA, GetPrinterDataW(p, u"Text", &type, small, 2, &needed));
  EXPECT_EQ(sizeof text, needed);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetPrinterDataW(p, u"Nothing", &type, small, 2, &needed));

  // Enumeration: sizes first, then each value in name order.
  DWORD nameMax = 0, dataMax = 0;
  // Without buffers the call returns the largest name and data sizes in bytes. The longest name,
  // "DebugLevel", takes 11 units with its zero, so 22.
  ASSERT_EQ(ERROR_SUCCESS, EnumPrinterDataW(p, 0, nullptr, 0, &nameMax, &type, nullptr, 0, &dataMax));
  EXPECT_EQ(sizeof(u"DebugLevel"), nameMax);
  EXPECT_EQ(sizeof text, dataMax);
  std::vector<std::u16string> names;
  // The end is known only from ERROR_NO_MORE_ITEMS. Another error stops the test through the
  // assertion, so the loop cannot run on.
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    BYTE data[64];
    DWORD nn = 0, dn = 0;
    DWORD rc = EnumPrinterDataW(p, i, name, sizeof name, &nn, &type, data, sizeof data, &dn);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(ERROR_SUCCESS, rc);
    names.push_back(name);
  }
  EXPECT_EQ((std::vector<std::u16string>{u"Big", u"Bin", u"DebugLevel", u"Text"}), names);

  // An empty value is read back with or without a buffer.
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(p, u"Empty", REG_BINARY, nullptr, 0));
  // Set to a wrong number first, so that the 0 below must have been written by the call.
  needed = 99;
  EXPECT_EQ(ERROR_SUCCESS, GetPrinterDataW(p, u"Empty", &type, nullptr, 0, &needed));
  EXPECT_EQ(0u, needed);
  EXPECT_EQ(REG_BINARY, type);
  // The plain functions keep their values under the key "PrinterDriverData", so the Ex form finds
  // the same value there.
  EXPECT_EQ(ERROR_SUCCESS, GetPrinterDataExW(p, u"PrinterDriverData", u"Empty", &type, small, sizeof small, &needed));
  EXPECT_EQ(0u, needed);
  // A null buffer is enough only for an empty value; this one has 4 bytes.
  EXPECT_EQ(ERROR_MORE_DATA, GetPrinterDataW(p, u"Bin", &type, nullptr, 0, &needed));

  EXPECT_EQ(ERROR_SUCCESS, DeletePrinterDataW(p, u"BIN"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, DeletePrinterDataW(p, u"Bin"));
  ClosePrinter(p);
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetPrinterDataW(p, u"Big", &type, small, 2, &needed));
}

TEST(PrinterData, ConcurrentProcessesLoseNoValue) {
  // The printer must exist before the first fork, because the children only open it.
  ClosePrinter(AddPrinter(u"Shared"));
  constexpr int kWriters = 4, kValues = 50;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      HANDLE p = nullptr;
      // Each child opens its own handle after the fork. The exit codes 1 and 2 tell a failed open
      // from a failed write.
      if (!OpenPrinterW(u"Shared", &p, nullptr)) _exit(1);
      for (DWORD k = 0; k < kValues; ++k) {
        WCHAR name[32];
        StringCchPrintfW(name, 32, u"w%d_%d", w, k);
        // Distinct for each writer and value, for example w=3, k=49 gives 3049, so a value stored
        // under the wrong name would be noticed.
        DWORD v = static_cast<DWORD>(w) * 1000 + k;
        if (SetPrinterDataW(p, name, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != ERROR_SUCCESS) _exit(2);
      }
      ClosePrinter(p);
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Opened only after the children have ended, so all 4 * 50 = 200 values must be there by now.
  HANDLE p = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Shared", &p, nullptr));
  for (int w = 0; w < kWriters; ++w) {
    for (DWORD k = 0; k < kValues; ++k) {
      WCHAR name[32];
      StringCchPrintfW(name, 32, u"w%d_%d", w, k);
      EXPECT_EQ(static_cast<DWORD>(w) * 1000 + k, GetDword(p, name));
    }
  }
  ClosePrinter(p);
}

// Names are compared as the system compares them, in every script: the
// store's NOCASE folds all of Unicode, not ASCII only.
TEST(Store, NamesFoldEveryScript) {
  HANDLE p = AddPrinter(u"\u041F\u0440\u0438\u043D\u0442\u0435\u0440");  // Принтер
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(nullptr, AddPrinter(u"\u041F\u0420\u0418\u041D\u0422\u0415\u0420"));
  EXPECT_EQ(ERROR_PRINTER_ALREADY_EXISTS, GetLastError());
  HANDLE again = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"\u043F\u0440\u0438\u043D\u0442\u0435\u0440", &again, nullptr));
  ClosePrinter(again);

  DWORD one = 1, two = 2;
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(p, u"\u03A0\u03C5\u03BA\u03BD\u03CC\u03C4\u03B7\u03C4\u03B1", REG_DWORD,
                                           reinterpret_cast<BYTE*>(&one), 4));  // Πυκνότητα
  // The name in capitals has to hit the value just written. The reads below expect 2 and a single
  // entry in the enumeration.
  ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(p, u"\u03A0\u03A5\u039A\u039D\u038C\u03A4\u0397\u03A4\u0391", REG_DWORD,
                                           reinterpret_cast<BYTE*>(&two), 4));
  EXPECT_EQ(2u, GetDword(p, u"\u03C0\u03C5\u03BA\u03BD\u03CC\u03C4\u03B7\u03C4\u03B1"));
  DWORD nameMax = 0, dataMax = 0, type = 0;
  ASSERT_EQ(ERROR_SUCCESS, EnumPrinterDataW(p, 0, nullptr, 0, &nameMax, &type, nullptr, 0, &dataMax));
  WCHAR name[64];
  BYTE data[8];
  DWORD nn = 0, dn = 0;
  EXPECT_EQ(ERROR_SUCCESS, EnumPrinterDataW(p, 0, name, sizeof name, &nn, &type, data, sizeof data, &dn));
  // Index 1 is already past the end, so the two spellings did not become two values.
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, EnumPrinterDataW(p, 1, name, sizeof name, &nn, &type, data, sizeof data, &dn));
  ClosePrinter(p);

  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\\u0141\u00F3d\u017A", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));  // Łódź
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"\u01C6", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4));
  RegCloseKey(key);
  // Both parts of the path are now in capitals, including the letters outside ASCII.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\\u0141\u00D3D\u0179", 0, KEY_READ, &key));
  DWORD out = 0, cb = 4;
  // The value was stored under U+01C6, the small form of this letter, and is asked for by its
  // capital.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"\u01C4", nullptr, &type, reinterpret_cast<BYTE*>(&out), &cb));
  EXPECT_EQ(1u, out);
  RegCloseKey(key);
}

TEST(Registry, KeysValuesAndTrees) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // One call creates the missing levels of the path. The disposition is for the last key, which
  // must not exist before this test.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\Quorlen\\Printer\\statmon", 0, nullptr,
                                           0, KEY_ALL_ACCESS, nullptr, &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  DWORD v = 5;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"OnOff", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4));
  RegCloseKey(key);

  HKEY parent = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\quorlen", 0, KEY_READ, &parent));
  WCHAR name[32];
  // Counted in characters, not bytes. The call overwrites it with the length of the name, so it is
  // set again before the next one.
  DWORD cch = 32;
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExW(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::u16string(u"Printer"), name);
  cch = 32;
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExW(parent, 1, name, &cch, nullptr, nullptr, nullptr, nullptr));

  // The path is relative to the open parent key and may go down several levels at once.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(parent, u"printer\\STATMON", 0, KEY_READ, &key));
  DWORD type = 0, out = 0, cb = 4;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"onoff", nullptr, &type, reinterpret_cast<BYTE*>(&out), &cb));
  EXPECT_EQ(5u, out);
  RegCloseKey(key);

  // Removes the key together with the one below it, which could no longer be opened by its full
  // path.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(parent, u"Printer"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\Quorlen\\Printer\\statmon", 0, KEY_READ, &key));
  RegCloseKey(parent);
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(parent));
}

TEST(Registry, SeedsTheSharedDocumentsFolder) {
  HKEY key = nullptr;
  // The test does not create this key, so it must already be there when the store is first used.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                         u"software\\microsoft\\windows\\currentversion\\explorer\\shell folders", 0,
                                         KEY_READ, &key));
  WCHAR path[MAX_PATH];
  DWORD type = 0, cb = sizeof path;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"Common Documents", nullptr, &type, reinterpret_cast<BYTE*>(path), &cb));
  EXPECT_EQ(REG_SZ, type);
  std::u16string p(path);
  // The expected ending has 18 characters, its final slash included. The part before it depends on
  // the state root and is not compared.
  EXPECT_EQ(u"/Public/Documents/", p.substr(p.size() - 18));
  RegCloseKey(key);
}

TEST(Printers, ASwitchedStateRootHasItsOwnStore) {
  HANDLE p = AddPrinter(u"Here");
  ASSERT_TRUE(p);
  ClosePrinter(p);
  std::string other = testroot::Fresh();
  // The switch takes both steps in this order: the variable is changed first, then the reset makes
  // the platform take it up.
  setenv("QUORLEN_ROOT", other.c_str(), 1);
  plat::ResetStateRoot();
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(u"Here", &h, nullptr));
  // The failed lookup has created a store file in the new root.
  EXPECT_TRUE(std::filesystem::exists(other + "/spooler.db"));
  // The old root has to be back before further tests run. Finding the printer again shows that its
  // store was left alone.
  setenv("QUORLEN_ROOT", testroot::Root().c_str(), 1);
  plat::ResetStateRoot();
  ASSERT_TRUE(OpenPrinterW(u"Here", &h, nullptr));
  DeletePrinter(h);
  ClosePrinter(h);
  std::error_code ec;
  // The overload with an error code does not throw, so a failed clean-up does not fail the test.
  std::filesystem::remove_all(other, ec);
}

}  // namespace
