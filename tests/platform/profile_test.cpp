// Profile (INI) files: the system's reading rules, encodings, and writes by
// several processes at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/fault_hooks.h>
#include <plat/profile.h>
#include <win/strsafe.h>
#include <win/winbase.h>

#include "test_root.h"

namespace {

// Binary mode keeps CR LF and zero bytes as they are, so tests can compare exact file contents. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The string's own length is used, so embedded zeros are written, and the
// temporary stream is closed at the end of the statement, before a test reads the file.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class Profile : public ::testing::Test {
 protected:
  std::string path = testroot::Root() + "/test.ini";
  // Built from path, so it has to stay declared after it: members are initialized in declaration
  // order.
  std::u16string wpath = plat::FromUtf8(path);

  // The default "DEF" lets a test tell a missing key from one with an empty value. Results are cut
  // at 255 characters, so tests with longer values call the system function with their own buffer.
  std::u16string Get(const char16_t* section, const char16_t* key, const char16_t* def = u"DEF") {
    WCHAR buf[256];
    GetPrivateProfileStringW(section, key, def, buf, 256, wpath.c_str());
    return buf;
  }
  // A null value deletes the key, and a null key deletes the whole section.
  BOOL Put(const char16_t* section, const char16_t* key, const char16_t* value) {
    return WritePrivateProfileStringW(section, key, value, wpath.c_str());
  }
};

TEST_F(Profile, ReadsAsTheSystemDoes) {
  // The text holds blanks around a key and its value, a quoted value, an empty one, a line without
  // an equals sign and a second section with a name already used.
  WriteBytes(path,
             "; comment\r\n[Printer Information]\r\nContinuePrint = 1 \r\nName=\"quoted\"\r\n"
             "Empty=\r\nlonely\r\n[other]\r\nContinuePrint=2\r\n[Printer Information]\r\nlate=3\r\n");
  EXPECT_EQ(u"1", Get(u"printer information", u"CONTINUEPRINT"));
  EXPECT_EQ(u"quoted", Get(u"Printer Information", u"Name"));
  // Nothing after the equals sign still counts as a stored value, so the default is not used.
  EXPECT_EQ(u"", Get(u"Printer Information", u"Empty"));
  EXPECT_EQ(u"DEF", Get(u"Printer Information", u"missing"));
  EXPECT_EQ(u"DEF", Get(u"nosection", u"ContinuePrint"));
  EXPECT_EQ(u"2", Get(u"other", u"ContinuePrint"));
  EXPECT_EQ(1u, GetPrivateProfileIntW(u"Printer Information", u"ContinuePrint", 7, wpath.c_str()));
  EXPECT_EQ(7u, GetPrivateProfileIntW(u"Printer Information", u"missing", 7, wpath.c_str()));

  WCHAR list[64];
  // A null key asks for the section's key names, each followed by a zero that counts: 14 + 5 + 6 +
  // 7 = 32. "late" is not among them, because only the first section of that name is searched.
  DWORD n = GetPrivateProfileStringW(u"Printer Information", nullptr, u"", list, 64, wpath.c_str());
  EXPECT_EQ(std::u16string(u"ContinuePrint\0Name\0Empty\0lonely\0", 32), std::u16string(list, n));
  // Section names are listed as they stand in the file, repeats included: 20 + 6 + 20 = 46 units.
  n = GetPrivateProfileSectionNamesW(list, 64, wpath.c_str());
  EXPECT_EQ(std::u16string(u"Printer Information\0other\0Printer Information\0", 46),
            std::u16string(list, n));
  // A list that does not fit is cut and ends in two zeros.
  n = GetPrivateProfileSectionNamesW(list, 8, wpath.c_str());
  // The count leaves out the two closing zeros: 8 - 2 = 6.
  EXPECT_EQ(6u, n);
  EXPECT_EQ(0, list[6]);
  EXPECT_EQ(0, list[7]);
  // A value that does not fit is cut at the buffer.
  WCHAR small[3];
  // Here only one unit goes to the terminator, so 3 - 1 = 2 characters fit. The quotes are gone
  // before the cut, otherwise the result would start with one.
  EXPECT_EQ(2u, GetPrivateProfileStringW(u"Printer Information", u"Name", u"", small, 3, wpath.c_str()));
  EXPECT_EQ(std::u16string(u"qu"), small);
}

TEST_F(Profile, SectionsAndKeysFoldEveryScript) {
  WriteBytes(path, std::string("\xFF\xFE", 2));  // UTF-16: the names survive the file
  ASSERT_TRUE(Put(u"\u0412\u043E\u0434\u0430", u"\u039A\u03BB\u03B5\u03B9\u03B4\u03AF", u"1"));  // Вода / Κλειδί
  EXPECT_EQ(u"1", Get(u"\u0412\u041E\u0414\u0410", u"\u039A\u039B\u0395\u0399\u0394\u038A"));
  // The same names in capitals must find the existing key and change its value, not add a second
  // key.
  ASSERT_TRUE(Put(u"\u0412\u041E\u0414\u0410", u"\u039A\u039B\u0395\u0399\u0394\u038A", u"2"));
  WCHAR keys[64];
  DWORD n = GetPrivateProfileStringW(u"\u0432\u043E\u0434\u0430", nullptr, u"", keys, 64, wpath.c_str());
  // One name of six letters and its zero make 7, in the spelling of the first write.
  EXPECT_EQ(std::u16string(u"\u039A\u03BB\u03B5\u03B9\u03B4\u03AF\0", 7), std::u16string(keys, n));
  EXPECT_EQ(u"2", Get(u"\u0432\u043E\u0434\u0430", u"\u03BA\u03BB\u03B5\u03B9\u03B4\u03AF"));
}

TEST_F(Profile, MissingFileGivesTheDefault) {
  // Trailing blanks are dropped from the default too.
  EXPECT_EQ(u"fallback", Get(u"s", u"k", u"fallback  "));
  // A null default is taken as an empty string.
  EXPECT_EQ(u"", Get(u"s", u"k", nullptr));
}

TEST_F(Profile, WritesAddReplaceAndDelete) {
  // The file does not exist yet, and the first write creates it.
  ASSERT_TRUE(Put(u"S", u"a", u"1"));
  ASSERT_TRUE(Put(u"S", u"b", u"2"));
  ASSERT_TRUE(Put(u"s", u"A", u"3"));  // same key, other case: the stored name stays
  ASSERT_TRUE(Put(u"T", u"c", u"4"));
  // The changed key keeps its place, a new key goes to the end of its section and a new section to
  // the end of the file.
  EXPECT_EQ("[S]\r\na=3\r\nb=2\r\n[T]\r\nc=4\r\n", ReadBytes(path));
  ASSERT_TRUE(Put(u"S", u"b", nullptr));
  ASSERT_TRUE(Put(u"T", nullptr, nullptr));
  EXPECT_EQ("[S]\r\na=3\r\n", ReadBytes(path));
  EXPECT_TRUE(Put(u"S", u"never", nullptr));  // deleting nothing succeeds
}

// Only a missing file reads as empty: one that exists but cannot be read
// (no permission, simulated for root; a folder in its place) fails writes
// and leaves the file as it was.
TEST_F(Profile, UnreadableFilesAreNeverReplaced) {
  ASSERT_TRUE(Put(u"S", u"a", u"1"));
  const std::string before = ReadBytes(path);
  // The hook gives an errno value for this one path and 0, no fault, for others. It captures the
  // fixture, so it must be removed before the test ends.
  plat::SetReadFaultHook([this](const std::string& p) { return p == path ? EACCES : 0; });
  // Cleared first, so that the error checked below cannot be left over from an earlier call.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(Put(u"S", u"b", u"2"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  // A read has no failure result of its own: it returns the default although the key is in the
  // file, and the cause is found in the last error.
  EXPECT_EQ(u"DEF", Get(u"S", u"a"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  // From here the platform can read the file again, which the last Get needs to show that the old
  // value survived.
  plat::SetReadFaultHook(nullptr);
  EXPECT_EQ(before, ReadBytes(path));
  EXPECT_EQ(u"1", Get(u"S", u"a"));

  std::string folder = testroot::Root() + "/folder.ini";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", plat::FromUtf8(folder).c_str()));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

// Several keys in one replacement of the file: applied in order, and a
// malformed entry anywhere writes none of them.
TEST_F(Profile, SeveralEntriesAtOnce) {
  ASSERT_TRUE(Put(u"S", u"old", u"a long value that the shorter file must not keep"));
  // Traced in order: a=1 is added to S, T is created with b=2, a becomes 3, and old is deleted.
  // Had the order been lost, a could end as 1.
  const plat::ProfileEntry entries[] = {
      {u"S", u"a", u"1"}, {u"T", u"b", u"2"}, {u"S", u"a", u"3"}, {u"S", u"old", nullptr}};
  ASSERT_TRUE(plat::WriteProfileEntries(wpath.c_str(), entries, std::size(entries)));
  EXPECT_EQ("[S]\r\na=3\r\n[T]\r\nb=2\r\n", ReadBytes(path));

  // The first entry is valid on its own. It must not be written either, which is why a is still 3
  // below and not 4.
  const plat::ProfileEntry forged[] = {{u"S", u"a", u"4"}, {u"S", u"k", u"1\r\n[Evil]"}};
  EXPECT_FALSE(plat::WriteProfileEntries(wpath.c_str(), forged, std::size(forged)));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  const plat::ProfileEntry noSection[] = {{u"S", u"a", u"4"}, {nullptr, u"k", u"1"}};
  EXPECT_FALSE(plat::WriteProfileEntries(wpath.c_str(), noSection, std::size(noSection)));
  EXPECT_EQ(u"3", Get(u"S", u"a"));
  // Entries that undo each other leave the file untouched.
  struct stat before{}, after{};
  ASSERT_EQ(0, stat(path.c_str(), &before));
  // Lets the clock move on, so that a write, if there were one, would show in the modification
  // time.
  usleep(20000);
  // Only the first three entries: a goes from 3 to 1 and back to 3, and b is already 2, so the
  // result equals what the file holds.
  ASSERT_TRUE(plat::WriteProfileEntries(wpath.c_str(), entries, 3));
  ASSERT_EQ(0, stat(path.c_str(), &after));
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}

// Small files are rewritten in place, larger ones replaced; both read back
// whole in every encoding, longer or shorter than before.
TEST_F(Profile, RewritesOfSmallAndLargeFiles) {
  // No mark, the UTF-8 mark and the UTF-16 mark. None contains a zero byte, so the plain string
  // constructor sees them whole, and their sizes 0, 3 and 2 name the failing case in the trace.
  for (const char* head : {"", "\xEF\xBB\xBF", "\xFF\xFE"}) {
    SCOPED_TRACE(std::string(head).size());
    WriteBytes(path, head);
    // The lengths jump up and down so that rewrites both grow and shrink the file. Length 0 stores
    // an empty value, which is not the same as deleting the key with null.
    for (size_t len : {size_t{3000}, size_t{10}, size_t{9000}, size_t{20}, size_t{0}}) {
      std::u16string value(len, u'v');
      ASSERT_TRUE(Put(u"S", u"k", value.c_str()));
      // This key stands after k, so each change in the length of k moves it. Reading it back shows
      // that the rest of the file moved along intact.
      ASSERT_TRUE(Put(u"S", u"n", u"1"));
      WCHAR buf[10000];
      GetPrivateProfileStringW(u"S", u"k", u"DEF", buf, 10000, wpath.c_str());
      EXPECT_EQ(value, std::u16string(buf));
      EXPECT_EQ(u"1", Get(u"S", u"n"));
      EXPECT_EQ(std::string(head), ReadBytes(path).substr(0, std::string(head).size()));
    }
    std::remove(path.c_str());
  }
}

TEST_F(Profile, LineBreaksCannotForgeEntries) {
  EXPECT_FALSE(Put(u"S", u"k", u"1\r\n[Evil]\r\nx=1"));
  // Written out, this would be the line "k=2=1" and would read back as key k with the value "2=1".
  EXPECT_FALSE(Put(u"S", u"k=2", u"1"));
  EXPECT_FALSE(Put(u"S]\r\n[Evil", u"k", u"1"));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST_F(Profile, Utf16FilesStayUtf16AndNewFilesAreAnsi) {
  WriteBytes(path, std::string("\xFF\xFE", 2));
  ASSERT_TRUE(Put(u"S", u"k", u"\u20AC\u4E2D"));
  std::string bytes = ReadBytes(path);
  EXPECT_EQ(std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xAC\x20\x2D\x4E\r\0\n\0", 24), bytes);
  EXPECT_EQ(u"\u20AC\u4E2D", Get(u"S", u"k"));

  std::string ansi = testroot::Root() + "/ansi.ini";
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"\u00e9\u4E2D", plat::FromUtf8(ansi).c_str()));
  // The first character has a one-byte form in the ANSI code page. The second has none and is
  // stored as a question mark, so it cannot be read back.
  EXPECT_EQ("[S]\r\nk=\xE9?\r\n", ReadBytes(ansi));
  char out[16];
  GetPrivateProfileStringA("S", "k", "", out, 16, ansi.c_str());
  EXPECT_STREQ("\xE9?", out);
}

TEST_F(Profile, BareFileNamesLiveInTheWindowsFolder) {
  // A name without a folder does not refer to the current directory.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"bare.ini"));
  EXPECT_EQ("[S]\r\nk=v\r\n", ReadBytes(testroot::Root() + "/windows/bare.ini"));
}

// Several processes add their own keys to one file while another reads it
// again and again: no key is lost and no reader sees a torn file.
TEST_F(Profile, ConcurrentWritersLoseNothingAndReadersSeeWholeFiles) {
  // Starting with the mark fixes the encoding, which gives the reader below something to check in
  // each state of the file.
  WriteBytes(path, std::string("\xFF\xFE", 2));
  constexpr int kWriters = 4, kKeys = 40;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int k = 0; k < kKeys; ++k) {
        WCHAR key[32], value[32];
        StringCchPrintfW(key, 32, u"w%d_k%d", w, k);
        StringCchPrintfW(value, 32, u"%d", w * 1000 + k);
        // A failed expectation in a child would not reach the parent's test result, so children
        // report through the exit code. _exit also keeps them from running the parent's exit
        // handlers.
        if (!WritePrivateProfileStringW(u"Shared", key, value, wpath.c_str())) _exit(1);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  pid_t reader = fork();
  if (reader == 0) {
    for (int i = 0; i < 300; ++i) {
      std::string bytes = ReadBytes(path);
      // A whole file starts with the mark, has an even size and is either the mark alone or ends
      // in CR LF as four bytes. ReadBytes goes around the profile functions, so a half-written
      // state would be visible.
      bool whole = bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0 && bytes.size() % 2 == 0 &&
                   (bytes.size() == 2 || bytes.compare(bytes.size() - 4, 4, std::string("\r\0\n\0", 4)) == 0);
      if (!whole) _exit(1);
    }
    _exit(0);
  }
  pids.push_back(reader);
  for (pid_t p : pids) {
    int status = 0;
    waitpid(p, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      WCHAR key[32];
      StringCchPrintfW(key, 32, u"w%d_k%d", w, k);
      // Each key has its own number, for example w=2, k=7 gives 2007. The default -1 matches none
      // of them, so a lost key cannot pass.
      EXPECT_EQ(w * 1000 + k, static_cast<int>(GetPrivateProfileIntW(u"Shared", key, -1, wpath.c_str())))
          << plat::ToUtf8(key);
    }
  }
}

}  // namespace
