// Window classes of the desktop host: a window with its own procedure, its
// system menu, and finding it by class from this process and from another
// one, which can post it the quit message.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <plat/ui.h>
#include <win/winuser.h>

namespace {

const int headless = setenv("QUORLEN_UI", "headless", 1);

std::vector<UINT> heard;

LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  heard.push_back(message);
  if (message == WM_CREATE && lParam) return -1;  // refuses when asked to
  return DefWindowProcW(window, message, wParam, lParam);
}

struct Registered {
  explicit Registered(LPCWSTR name) : name(name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = name;
    atom = RegisterClassW(&wc);
  }
  ~Registered() { UnregisterClassW(name, nullptr); }
  LPCWSTR name;
  ATOM atom;
};

TEST(UiWindowClass, AWindowOfAClassHearsCreateAndCloseAndKeepsItsMenu) {
  heard.clear();
  Registered c(u"Probe");
  ASSERT_NE(c.atom, 0);
  WNDCLASSW again{};
  again.lpfnWndProc = Proc;
  again.lpszClassName = u"PROBE";
  EXPECT_EQ(RegisterClassW(&again), 0) << "names compare without case";
  EXPECT_EQ(CreateWindowExW(0, u"Nothing", u"t", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  int refuse = 1;
  EXPECT_EQ(CreateWindowExW(0, u"Probe", u"t", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, &refuse), nullptr);
  HWND w = CreateWindowExW(0, u"probe", u"Monitor", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(IsWindowVisible(w));
  WCHAR title[32];
  GetWindowTextW(w, title, 32);
  EXPECT_EQ(std::u16string(title), u"Monitor");
  EXPECT_EQ(FindWindowW(u"PROBE", nullptr), w);
  EXPECT_EQ(FindWindowW(u"Probe", u"Monitor"), w);
  EXPECT_EQ(FindWindowW(u"Probe", u"Other"), nullptr);

  HMENU menu = GetSystemMenu(w, FALSE);
  EXPECT_EQ(GetMenuItemCount(menu), 6);
  EXPECT_TRUE(RemoveMenu(menu, SC_MOVE, MF_BYCOMMAND));
  EXPECT_FALSE(RemoveMenu(menu, SC_MOVE, MF_BYCOMMAND));
  EXPECT_TRUE(RemoveMenu(menu, 0, MF_BYPOSITION));  // Restore
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_EQ(GetMenuItemID(menu, 0), SC_SIZE);
  EXPECT_EQ(GetMenuItemID(menu, 4), 0xFFFFFFFFu);
  EXPECT_EQ(GetSystemMenu(w, TRUE), nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 6);

  SendMessageW(w, WM_CLOSE, 0, 0);  // the default: destroyed
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(FindWindowW(u"Probe", nullptr), nullptr);
  EXPECT_EQ(heard, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_CREATE, WM_GETTEXT, WM_CLOSE, WM_DESTROY}));
}

// Another process of the same user finds the window and posts it WM_QUIT;
// its loop ends with the quit message's code.
TEST(UiWindowClass, AnotherProcessFindsTheWindowAndPostsItTheQuitMessage) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    plat::ui::ForgetScript();  // unscripted: the loop waits for posts
    Registered c(u"Remote Probe");
    HWND w = CreateWindowExW(0, u"Remote Probe", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    char one = w ? '1' : '0';
    (void)!write(ready[1], &one, 1);
    MSG msg{};
    int got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    }
    _exit(got == 0 ? static_cast<int>(msg.wParam) : 99);
  }
  close(ready[1]);
  char made = 0;
  ASSERT_EQ(read(ready[0], &made, 1), 1);
  close(ready[0]);
  EXPECT_EQ(made, '1');
  EXPECT_EQ(FindWindowW(u"Absent Probe", nullptr), nullptr);
  HWND remote = FindWindowW(u"remote probe", nullptr);
  ASSERT_NE(remote, nullptr);
  EXPECT_FALSE(IsWindow(remote)) << "not a window of this process";
  EXPECT_TRUE(PostMessageW(remote, WM_QUIT, 7, 0));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(FindWindowW(u"Remote Probe", nullptr), nullptr) << "gone with its process";
  EXPECT_FALSE(PostMessageW(remote, WM_QUIT, 7, 0));
}

// A window of that class made by another user (a name squatted on the
// machine's shared socket namespace) is not this user's window.
TEST(UiWindowClass, AnotherUsersWindowIsNotFound) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    plat::ui::ForgetScript();
    char made = '0';
    // Only the effective user changes: the socket's name is the one this
    // user's windows of the class take, but it answers as another user.
    if (setegid(65534) == 0 && seteuid(65534) == 0) {
      Registered c(u"Squatted Probe");
      if (CreateWindowExW(0, u"Squatted Probe", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr)) made = '1';
      (void)!write(ready[1], &made, 1);
      MSG msg{};
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      }
      _exit(0);
    }
    (void)!write(ready[1], &made, 1);
    _exit(1);
  }
  close(ready[1]);
  char made = 0;
  EXPECT_EQ(read(ready[0], &made, 1), 1);
  close(ready[0]);
  EXPECT_EQ(made, '1');
  EXPECT_EQ(FindWindowW(u"Squatted Probe", nullptr), nullptr);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace
