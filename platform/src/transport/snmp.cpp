// The SNMP get of the platform: the check of the agent text and the choice
// of transport; the simulated agents of the tests.
#include <plat/snmp.h>

#include <arpa/inet.h>

namespace plat {
namespace {

std::mutex g_transportMutex;
std::shared_ptr<SnmpTransport> g_transport;

// An IPv4 or IPv6 address, or a host name of letters, digits, dots and
// hyphens: nothing a transport could read as another transport or port.
bool AgentTextOk(const std::string& agent) {
  if (agent.empty() || agent.size() > 253) return false;
  in6_addr v6{};
  if (inet_pton(AF_INET6, agent.c_str(), &v6) == 1) return true;
  for (char c : agent) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

SnmpGetResult SnmpGet(const SnmpGetRequest& request) {
  if (!AgentTextOk(request.agent) || request.oid.empty() || request.retries < 0) {
    SnmpGetResult refused;
    refused.error = ERROR_INVALID_PARAMETER;
    return refused;
  }
  std::shared_ptr<SnmpTransport> transport = CurrentSnmpTransport();
  return transport ? transport->Get(request) : NetSnmpTransport().Get(request);
}

void SetSnmpTransport(std::shared_ptr<SnmpTransport> transport) {
  std::lock_guard lock(g_transportMutex);
  g_transport = std::move(transport);
}

std::shared_ptr<SnmpTransport> CurrentSnmpTransport() {
  std::lock_guard lock(g_transportMutex);
  return g_transport;
}

// ---- simulated agents ---------------------------------------------------------------

void SimulatedSnmpAgents::Answer(std::string_view address, SnmpValue value, long errorStatus) {
  std::lock_guard lock(mutex_);
  Agent& a = agents_[std::string(address)];
  a.result = SnmpGetResult{ERROR_SUCCESS, errorStatus, std::move(value)};
}

void SimulatedSnmpAgents::Fail(std::string_view address, DWORD error) {
  std::lock_guard lock(mutex_);
  Agent& a = agents_[std::string(address)];
  a.result = SnmpGetResult{};
  a.result.error = error;
}

void SimulatedSnmpAgents::Remove(std::string_view address) {
  std::lock_guard lock(mutex_);
  if (auto it = agents_.find(address); it != agents_.end()) agents_.erase(it);
}

std::vector<SnmpGetRequest> SimulatedSnmpAgents::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

SnmpGetResult SimulatedSnmpAgents::Get(const SnmpGetRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  auto it = agents_.find(request.agent);
  if (it == agents_.end()) {
    SnmpGetResult silent;
    silent.error = ERROR_TIMEOUT;
    return silent;
  }
  return it->second.result;
}

}  // namespace plat
