// What the running jobs of the process share with the port monitors: the
// port each job writes to, which the port monitor below a language monitor
// takes when the monitor starts the job's document, and the store's mark of
// a job that waits at its port.
#include <map>
#include <mutex>

#include <plat/jobs.h>
#include <win/winspool.h>

#include "internal.h"
#include "store.h"

namespace plat {
namespace {

std::mutex g_portsMutex;
std::map<DWORD, std::shared_ptr<JobSink>> g_ports;  // by job id

}  // namespace

void SetJobPort(DWORD jobId, std::shared_ptr<JobSink> port) {
  std::lock_guard lock(g_portsMutex);
  if (port) {
    g_ports[jobId] = std::move(port);
  } else {
    g_ports.erase(jobId);
  }
}

std::shared_ptr<JobSink> JobPort(DWORD jobId) {
  std::lock_guard lock(g_portsMutex);
  auto it = g_ports.find(jobId);
  return it == g_ports.end() ? nullptr : it->second;
}

bool SetJobWaiting(DWORD id, bool waiting) {
  Store* store = Store::Get();
  if (!store) return false;
  return store->Write([&] {
    Statement up(store->db(), waiting ? "UPDATE jobs SET status = status | ? WHERE id = ? AND (status & ?) = 0"
                                      : "UPDATE jobs SET status = status & ~? WHERE id = ? AND (status & ?) = 0");
    up.Bind(1, JOB_STATUS_BLOCKED_DEVQ).Bind(2, id).Bind(3, kEndedJobStatus);
    return up.Step() == SQLITE_DONE;
  });
}

}  // namespace plat
