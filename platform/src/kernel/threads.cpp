// Threads and events of one process, the kernel objects the page pipeline
// waits on. std::thread underneath; every wait sleeps on one condition
// variable shared by all threads and events, so WaitForMultipleObjects can
// wait on any mix of them without polling.
#include <win/winbase.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "handles.h"
#include "internal.h"

namespace {

// Guards the signalled state of every thread and event object.
std::mutex g_signalMutex;
std::condition_variable g_signalCv;

struct Signallable : plat::KernelObject {
  // Under g_signalMutex: whether a wait on the object would end now, and the
  // side effect of a wait that ends on it.
  virtual bool Signalled() const = 0;
  virtual void Consume() {}

  DWORD Wait(DWORD ms) override;
};

std::atomic<DWORD> g_nextThreadId{1};

struct ThreadState {
  bool done = false;  // under g_signalMutex
  DWORD exitCode = STILL_ACTIVE;
};

struct ThreadObject final : Signallable {
  std::shared_ptr<ThreadState> state = std::make_shared<ThreadState>();
  std::thread thread;
  int priority = THREAD_PRIORITY_NORMAL;

  ~ThreadObject() override {
    if (!thread.joinable()) return;
    bool done;
    {
      std::lock_guard lock(g_signalMutex);
      done = state->done;
    }
    // A finished thread is joined so that nothing of it outlives the handle;
    // a running one goes on alone, as closing a handle never stops a thread.
    if (done) thread.join();
    else thread.detach();
  }
  bool Signalled() const override { return state->done; }
};

struct EventObject final : Signallable {
  bool manualReset = false;
  bool set = false;  // under g_signalMutex
  bool Signalled() const override { return set; }
  void Consume() override {
    if (!manualReset) set = false;
  }
};

// Waits until ready() holds under the lock, for ms milliseconds at most.
template <typename Ready>
bool WaitUntil(std::unique_lock<std::mutex>& lock, DWORD ms, Ready ready) {
  if (ms == INFINITE) {
    g_signalCv.wait(lock, ready);
    return true;
  }
  return g_signalCv.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

DWORD Signallable::Wait(DWORD ms) {
  std::unique_lock lock(g_signalMutex);
  if (!WaitUntil(lock, ms, [&] { return Signalled(); })) return WAIT_TIMEOUT;
  Consume();
  return WAIT_OBJECT_0;
}

template <typename T>
std::shared_ptr<T> Lookup(HANDLE h) {
  std::shared_ptr<T> o = plat::LookupHandle<T>(h);
  if (!o) SetLastError(ERROR_INVALID_HANDLE);
  return o;
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    DWORD* threadId) {
  if (!start || flags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_unique<ThreadObject>();
  DWORD id = g_nextThreadId++;
  try {
    object->thread = std::thread([state = object->state, start, param] {
      DWORD code = start(param);
      {
        std::lock_guard lock(g_signalMutex);
        state->exitCode = code;
        state->done = true;
      }
      g_signalCv.notify_all();
    });
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = id;
  return plat::RegisterHandle(std::move(object));
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  auto t = Lookup<ThreadObject>(thread);
  if (!t) return FALSE;
  t->priority = priority;
  return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  auto t = Lookup<ThreadObject>(thread);
  if (!t || !exitCode) {
    if (t) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(g_signalMutex);
  *exitCode = t->state->exitCode;
  return TRUE;
}

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto e = std::make_unique<EventObject>();
  e->manualReset = manualReset != FALSE;
  e->set = initialState != FALSE;
  SetLastError(ERROR_SUCCESS);
  return plat::RegisterHandle(std::move(e));
}

BOOL SetEvent(HANDLE event) {
  auto e = Lookup<EventObject>(event);
  if (!e) return FALSE;
  {
    std::lock_guard lock(g_signalMutex);
    e->set = true;
  }
  g_signalCv.notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto e = Lookup<EventObject>(event);
  if (!e) return FALSE;
  std::lock_guard lock(g_signalMutex);
  e->set = false;
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Signallable>> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto o = Lookup<Signallable>(handles[i]);
    if (!o) return WAIT_FAILED;
    objects.push_back(o);
  }
  std::unique_lock lock(g_signalMutex);
  DWORD first = WAIT_TIMEOUT;
  auto ready = [&] {
    first = WAIT_TIMEOUT;
    bool all = true;
    for (DWORD i = 0; i < count; ++i) {
      if (objects[i]->Signalled()) {
        if (first == WAIT_TIMEOUT) first = i;
      } else {
        all = false;
      }
    }
    return waitAll ? all : first != WAIT_TIMEOUT;
  };
  if (!WaitUntil(lock, ms, ready)) return WAIT_TIMEOUT;
  if (waitAll) {
    for (auto& o : objects) o->Consume();
    return WAIT_OBJECT_0;
  }
  objects[first]->Consume();
  return WAIT_OBJECT_0 + first;
}
