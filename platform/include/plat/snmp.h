// The SNMP manager of the platform: one get request to an agent over UDP,
// through a transport that is net-snmp, or a simulated agent that tests put
// in place (as the USB printers have theirs).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <win/winbase.h>

namespace plat {

// ASN.1 tags of the values an answer may carry.
inline constexpr BYTE SNMP_TYPE_INTEGER = 0x02;
inline constexpr BYTE SNMP_TYPE_OCTET_STRING = 0x04;
inline constexpr BYTE SNMP_TYPE_NULL = 0x05;
inline constexpr BYTE SNMP_TYPE_OBJECT_ID = 0x06;
inline constexpr BYTE SNMP_TYPE_NO_SUCH_OBJECT = 0x80;
inline constexpr BYTE SNMP_TYPE_NO_SUCH_INSTANCE = 0x81;

// Largest octet string an answer may carry.
inline constexpr size_t SNMP_MAX_OCTETS = 65535;

struct SnmpGetRequest {
  std::string agent;                 // IPv4 or IPv6 address or host name; UDP port 161
  std::string community;
  std::vector<std::uint32_t> oid;    // the object asked for
  DWORD timeoutMs = 1000;            // per try
  int retries = 3;                   // tries after the first
};

// The variable of an answer.
struct SnmpValue {
  BYTE type = SNMP_TYPE_NULL;
  std::vector<BYTE> octets;   // an octet string's bytes
  long long integer = 0;      // an integer's value
};

// The answer of a get: error is ERROR_SUCCESS when the agent answered;
// errorStatus is then its error-status (0: noError, 2: noSuchName, 5:
// genErr, ...) and value the variable (type NULL when there is none).
// Otherwise error says why there is no answer: ERROR_INVALID_PARAMETER (an
// agent text that is no address or host name, an empty object), ERROR_TIMEOUT
// (no answer after every try), ERROR_BAD_NET_NAME (the name does not
// resolve), ERROR_INVALID_DATA (an answer that is no answer to the request).
struct SnmpGetResult {
  DWORD error = ERROR_SUCCESS;
  long errorStatus = 0;
  SnmpValue value;
};

class SnmpTransport {
 public:
  virtual ~SnmpTransport() = default;
  // One get of request.oid; the request's agent is already checked.
  virtual SnmpGetResult Get(const SnmpGetRequest& request) = 0;
};

// The get of the Parts: checks the agent text (an address or host name
// only; texts such as "tcp:host", "host:port" or "unix:/path" that name
// another transport or port are refused) and asks the current transport.
SnmpGetResult SnmpGet(const SnmpGetRequest& request);

// The net-snmp transport.
SnmpTransport& NetSnmpTransport();
// The transport of this process; null restores net-snmp.
void SetSnmpTransport(std::shared_ptr<SnmpTransport> transport);
std::shared_ptr<SnmpTransport> CurrentSnmpTransport();

// Simulated agents by address, answering what a test gives. An address
// without an agent stays silent (ERROR_TIMEOUT). Thread-safe.
class SimulatedSnmpAgents : public SnmpTransport {
 public:
  // The agent at address answers every get with value and errorStatus.
  void Answer(std::string_view address, SnmpValue value, long errorStatus = 0);
  // The agent at address fails every get with error (ERROR_TIMEOUT, ...).
  void Fail(std::string_view address, DWORD error);
  void Remove(std::string_view address);
  // Every request the agents were sent, oldest first.
  std::vector<SnmpGetRequest> Requests() const;

  SnmpGetResult Get(const SnmpGetRequest& request) override;

 private:
  struct Agent {
    SnmpGetResult result;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Agent, std::less<>> agents_;
  std::vector<SnmpGetRequest> requests_;
};

}  // namespace plat
