// Kernel objects, files and folders of the platform interface.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <plat/codepage.h>
#include <plat/debug_output.h>
#include <plat/state.h>
#include <win/shellapi.h>
#include <win/strsafe.h>
#include <win/winbase.h>

#include "test_root.h"

namespace {

std::u16string W(const std::string& s) { return plat::FromUtf8(s); }

// Runs fn in a child process and returns its exit code.
template <typename F>
int InChild(F fn) {
  // _exit ends the child without atexit handlers or a flush of stdio buffers, so output still
  // pending in the parent is not printed twice. Only the low 8 bits of fn's result come back, and
  // 255 also stands for a child that a signal ended.
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Creating and opening both return a valid handle, so only the last error tells them apart. It has
// to be read before another call can change it.
TEST(NamedMutex, ReportsAnOpenHandleOfAnyProcessAsExisting) {
  HANDLE first = CreateMutexW(nullptr, FALSE, u"Test Mutex/1");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());
  // The child opens the mutex by name while the parent still holds its handle, so the name is
  // found across the process border.
  EXPECT_EQ(1, InChild([] {
              HANDLE h = CreateMutexW(nullptr, FALSE, u"Test Mutex/1");
              return h && GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
            }));
  HANDLE second = CreateMutexW(nullptr, FALSE, u"Test Mutex/1");
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  CloseHandle(second);
  CloseHandle(first);
  // With both handles closed nothing keeps the name any more, so the child makes a new mutex and
  // sees ERROR_SUCCESS.
  EXPECT_EQ(1, InChild([] {
              HANDLE h = CreateMutexW(nullptr, FALSE, u"Test Mutex/1");
              return h && GetLastError() == ERROR_SUCCESS ? 1 : 0;
            }));
}

TEST(NamedMutex, OwnershipExcludesOtherProcessesUntilReleased) {
  HANDLE m = CreateMutexW(nullptr, FALSE, u"owned");
  // A wait of 0 ms takes a free mutex at once. With the next wait the owner holds it twice, so two
  // releases are needed to free it.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, 0));  // recursive for the owner
  // Gives 1 when the mutex was refused and 0 when the child got it. The 50 ms limit keeps a
  // refused child from hanging the test.
  auto childTry = [] {
    HANDLE h = CreateMutexW(nullptr, FALSE, u"owned");
    return WaitForSingleObject(h, 50) == WAIT_TIMEOUT ? 1 : 0;
  };
  EXPECT_EQ(1, InChild(childTry));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(1, InChild(childTry));  // still held once
  EXPECT_TRUE(ReleaseMutex(m));
  // The two waits are paid back by now, so a third release has nothing to give up and fails.
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(0, InChild(childTry));
  CloseHandle(m);
}

TEST(Handles, StaleOrForeignHandlesAreRefused) {
  HANDLE m = CreateMutexW(nullptr, FALSE, u"h");
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_FALSE(CloseHandle(m));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  // The address of a local variable was never handed out as a handle, so the wait has to fail
  // instead of reading it as an object.
  int local = 0;
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(&local, 0));
}

// A handle closed while another thread waits on it: the wait ends as it
// would have (the object lives until then), and the handle is gone after.
TEST(Handles, ClosedWhileAnotherThreadWaits) {
  // An auto-reset event that starts unsignalled and that nobody sets: running into the time limit
  // is the one regular end of the wait.
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  // The close comes about 20 ms into a wait of 200 ms, so the waiting thread is already inside the
  // call.
  std::thread closer([&] {
    Sleep(20);
    EXPECT_TRUE(CloseHandle(e));
  });
  EXPECT_EQ(WaitForSingleObject(e, 200), WAIT_TIMEOUT);
  // Joining first makes sure the close is done before the handle is tried again, and a thread must
  // be joined before its object goes.
  closer.join();
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
}

TEST(Process, StartsWaitsAndTimesOut) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Without this flag no process handle comes back in hProcess. With it the caller has to close
  // the handle, as done after each start.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = u"sleep";
  info.lpParameters = u"1";
  info.nShow = SW_HIDE;
  ASSERT_TRUE(ShellExecuteExW(&info));
  // The program sleeps for a second, so a wait of 100 ms ends while it still runs and the exit
  // code reads STILL_ACTIVE.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(info.hProcess, 100));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(STILL_ACTIVE, code);
  CloseHandle(info.hProcess);

  info.lpFile = u"false";
  // The structure is used again, so the "1" meant for sleep has to be taken out.
  info.lpParameters = nullptr;
  ASSERT_TRUE(ShellExecuteExW(&info));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, INFINITE));
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(1u, code);
  CloseHandle(info.hProcess);

  info.lpFile = u"/no/such/program";
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST(Process, ParametersSplitByQuotesNeverThroughAShell) {
  std::string dir = testroot::Fresh();
  // For a folder /t this gives "/t/a b" /t/c;rm /t/$(id), which is three arguments: the quotes
  // keep the blank inside the first and are dropped themselves.
  std::u16string params = u"\"" + W(dir) + u"/a b\" " + W(dir) + u"/c;rm " + W(dir) + u"/$(id)";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = u"touch";
  info.lpParameters = params.c_str();
  ASSERT_TRUE(ShellExecuteExW(&info));
  // The files can be looked for only after touch has ended.
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hProcess);
  EXPECT_EQ(0, access((dir + "/a b").c_str(), F_OK));
  // A shell would have cut the command at the semicolon and replaced $(id) by a command's output,
  // and neither file would carry this name.
  EXPECT_EQ(0, access((dir + "/c;rm").c_str(), F_OK));
  EXPECT_EQ(0, access((dir + "/$(id)").c_str(), F_OK));
}

TEST(Files, CreateReadWriteAppend) {
  std::u16string path = W(testroot::Root() + "/f.bin");
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(f, "hello", 5, &n, nullptr));
  CloseHandle(f);
  // CREATE_NEW refuses a file that is there, which is also why the test deletes its file at the
  // end: one left behind would fail the first call of another run on the same root.
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
  // Append access alone puts the write at the end of the file. With GENERIC_WRITE it would start
  // at offset 0 and overwrite "hello".
  f = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_TRUE(WriteFile(f, " world", 6, &n, nullptr));
  CloseHandle(f);
  f = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  char buf[32] = {};
  // 32 bytes are asked for and 11 are there: a short read succeeds and n tells the length. The
  // zeroed buffer ends the text for the string comparison.
  EXPECT_TRUE(ReadFile(f, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(11u, n);
  EXPECT_STREQ("hello world", buf);
  LONGLONG size = 0;
  EXPECT_TRUE(GetFileSizeEx(f, &size));
  EXPECT_EQ(11, size);
  CloseHandle(f);
  EXPECT_TRUE(DeleteFileW(path.c_str()));
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST(Files, MoveRefusesAnExistingTargetUnlessAsked) {
  std::u16string a = W(testroot::Root() + "/a"), b = W(testroot::Root() + "/b");
  for (const auto& p : {a, b}) {
    // CREATE_ALWAYS makes the setup independent of files that already exist.
    HANDLE f = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(f);
  }
  EXPECT_FALSE(MoveFileExW(a.c_str(), b.c_str(), 0));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_TRUE(MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(a.c_str()));
}

TEST(Folders, LieUnderTheStateRoot) {
  WCHAR buf[MAX_PATH];
  std::u16string root = W(testroot::Root());
  ASSERT_GT(GetTempPathW(MAX_PATH, buf), 0u);
  EXPECT_EQ(root + u"/temp/", buf);
  ASSERT_GT(GetWindowsDirectoryW(buf, MAX_PATH), 0u);
  EXPECT_EQ(root + u"/windows", buf);
  ASSERT_GT(GetSystemDirectoryW(buf, MAX_PATH), 0u);
  EXPECT_EQ(root + u"/windows/system32", buf);
  WCHAR tiny[4];
  // sizeof counts the terminator, so "/temp/" adds 6 + 1 = 7 to the root's length. A buffer of 4
  // is too small and the call returns the room it needs.
  EXPECT_EQ(root.size() + sizeof("/temp/"), GetTempPathW(4, tiny));  // size needed
}

TEST(Folders, TempFileNamesAreCreatedAndUnique) {
  WCHAR dir[MAX_PATH], a[MAX_PATH], b[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // A unique number of 0 asks for a free name and creates the file, so the second call finds the
  // first name taken.
  ASSERT_NE(0u, GetTempFileNameW(dir, u"$ab", 0, a));
  ASSERT_NE(0u, GetTempFileNameW(dir, u"$ab", 0, b));
  EXPECT_NE(std::u16string(a), std::u16string(b));
  std::u16string name(a);
  EXPECT_EQ(0u, name.find(std::u16string(dir) + u"$ab"));
  EXPECT_EQ(u".tmp", name.substr(name.size() - 4));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(a));
}

TEST(Clock, TickCountAdvancesWithSleep) {
  ULONGLONG start = GetTickCount64();
  Sleep(30);
  EXPECT_GE(GetTickCount64() - start, 30u);
  SYSTEMTIME st{};
  GetLocalTime(&st);
  EXPECT_GE(st.wYear, 2024);
  EXPECT_LT(st.wMilliseconds, 1000);
}

TEST(DebugOutput, GoesToTheHookAndTheConfiguredFile) {
  std::u16string seen;
  // The hook holds a reference to the local string, so it is taken out again before the test ends.
  plat::SetDebugOutputHook([&](std::u16string_view t) { seen += t; });
  std::string file = testroot::Root() + "/debug.txt";
  // The variable takes effect for calls made while it is set: the text sent after unsetenv reaches
  // the hook but not the file.
  setenv("QUORLEN_DEBUG_OUTPUT", file.c_str(), 1);
  OutputDebugStringW(u"line \u00e9");
  OutputDebugStringW(u" ");
  OutputDebugStringW(u"second\n");
  unsetenv("QUORLEN_DEBUG_OUTPUT");
  OutputDebugStringW(u"+quiet");
  plat::SetDebugOutputHook(nullptr);
  EXPECT_EQ(u"line \u00e9 second\n+quiet", seen);
  FILE* f = fopen(file.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  char buf[32] = {};
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  // One line a message in the sink; the blank of a trace exit is none.
  EXPECT_EQ(std::string("line \xC3\xA9\nsecond\n"), std::string(buf, n));
}

TEST(System, AnswersTheNtFamilyAndRealMemory) {
  OSVERSIONINFOW v{};
  // The size field tells the call which layout the caller has, so it is filled in before the call,
  // as for the memory status below.
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_EQ(VER_PLATFORM_WIN32_NT, v.dwPlatformId);
  MEMORYSTATUSEX m{};
  m.dwLength = sizeof m;
  ASSERT_TRUE(GlobalMemoryStatusEx(&m));
  EXPECT_GT(m.ullAvailPhys, 0u);
  EXPECT_LE(m.ullAvailPhys, m.ullTotalPhys);
}

}  // namespace
