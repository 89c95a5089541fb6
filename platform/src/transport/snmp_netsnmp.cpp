// The SNMP transport over net-snmp: version 1 get requests, one session per
// request, no configuration or MIB files.
#include <plat/snmp.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace plat {
namespace {

// Runs the library's global setup once, however many threads make the first request. Get calls it
// before any other net-snmp function, and callers that arrive during the setup wait in call_once
// until it is done.
void InitNetSnmp() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A manager of single objects: no configuration files, no MIB files.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
    // The last argument 0 keeps a MIBS value that is already in the environment. This and the
    // options above must come before init_snmp, which reads them.
    setenv("MIBS", "", 0);
    init_snmp("quorlen");
  });
}

// Errors without a case of their own become ERROR_INVALID_DATA, so a caller sees only these three
// codes from here.
DWORD ErrorOf(int snmpErrno) {
  switch (snmpErrno) {
    case SNMPERR_TIMEOUT: return ERROR_TIMEOUT;
    case SNMPERR_BAD_ADDRESS: return ERROR_BAD_NET_NAME;
    default: return ERROR_INVALID_DATA;
  }
}

// Has no fields, so nothing of one request remains for the next. Get uses the snmp_sess_ calls,
// which work on the handle of their own session and not on a list shared by the process.
class NetSnmp final : public SnmpTransport {
 public:
  SnmpGetResult Get(const SnmpGetRequest& request) override {
    InitNetSnmp();
    SnmpGetResult result;
    in6_addr v6{};
    // net-snmp reads the peer as [transport:]address[:port].
    std::string peer = inet_pton(AF_INET6, request.agent.c_str(), &v6) == 1 ? "udp6:[" + request.agent + "]:161"
                                                                             : "udp:" + request.agent + ":161";
    // A copy, because the session takes a pointer to non-const bytes and the request is const.
    std::string community = request.community;
    netsnmp_session session;
    // Fills the defaults, so it must run before the fields below are set.
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    session.peername = peer.data();
    session.community = reinterpret_cast<u_char*>(community.data());
    session.community_len = community.size();
    // 1500 ms becomes 1500000.
    session.timeout = static_cast<long>(request.timeoutMs) * 1000;  // microseconds
    session.retries = request.retries;
    void* handle = snmp_sess_open(&session);
    if (!handle) {
      // After a failed open there is no handle, and the reason is in the struct passed in. After a
      // failed request it is in the library's own session, reached through the handle.
      result.error = ErrorOf(session.s_snmp_errno);
      return result;
    }
    std::vector<oid> name(request.oid.begin(), request.oid.end());
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    // A get request names the object and carries a null in place of its value.
    snmp_add_null_var(pdu, name.data(), name.size());
    netsnmp_pdu* response = nullptr;
    int status = snmp_sess_synch_response(handle, pdu, &response);
    if (status != STAT_SUCCESS || !response) {
      result.error = status == STAT_TIMEOUT ? ERROR_TIMEOUT : ErrorOf(snmp_sess_session(handle)->s_snmp_errno);
    } else {
      // An agent's own refusal goes here and leaves the error field alone, which tells of the
      // transport and of malformed answers.
      result.errorStatus = response->errstat;
      const netsnmp_variable_list* var = response->variables;
      if (var && var->next_variable) {
        result.error = ERROR_INVALID_DATA;  // one variable asked, several answered
      } else if (var) {
        result.value.type = var->type;
        // val is a union of pointers, so the type decides which member may be read. Other types
        // report only their type. Octets are cut at SNMP_MAX_OCTETS.
        if (var->type == ASN_OCTET_STR && var->val.string) {
          result.value.octets.assign(var->val.string, var->val.string + std::min(var->val_len, SNMP_MAX_OCTETS));
        } else if (var->type == ASN_INTEGER && var->val.integer) {
          result.value.integer = *var->val.integer;
        }
      }
    }
    if (response) snmp_free_pdu(response);
    snmp_sess_close(handle);
    return result;
  }
};

}  // namespace

SnmpTransport& NetSnmpTransport() {
  static NetSnmp transport;
  return transport;
}

}  // namespace plat
