// The network side of the capability query: one SNMP get of the printer's
// capability object (net-snmp), its 64-byte answer split into the kinds.
#include <arpa/inet.h>

#include <mutex>
#include <string>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <capability/capability.h>
#include <support/trace.h>
#include <win/winnls.h>

namespace {

const oid kCapabilityOid[] = {1, 3, 6, 1, 4, 1, 32473, 2, 1};

// Where each kind lies in the answer.
struct NetField {
  int kind;
  DWORD first, count;
};
constexpr NetField kNetFields[] = {
    {CAP_KIND_PAPER, 0, 7},   {CAP_KIND_MEDIATYPE, 7, 4}, {CAP_KIND_TRAY, 12, 1},
    {CAP_KIND_ACCESSORY, 13, 1}, {CAP_KIND_FEATURE, 14, 2}, {CAP_KIND_PPM, 20, 1},
};

// The agent address for net-snmp: an IPv4 address or host name, or an IPv6
// address, always over UDP to the SNMP port. Texts that net-snmp would read
// as another transport or port ("tcp:", "unix:/path", "host:port") are
// refused. Empty on refusal.
std::string PeerOf(const std::string& address) {
  if (address.empty() || address.size() > 253) return {};
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return "udp6:[" + address + "]:161";
  for (char c : address) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return {};
  }
  return "udp:" + address + ":161";
}

void InitSnmp() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A manager of one object: no configuration files, no MIB files.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
    setenv("MIBS", "", 0);
    init_snmp("quorlen");
  });
}

}  // namespace

int Cap_NETQueryCapability(HANDLE printer, LPCWSTR address) {
  constexpr LPCWSTR kName = u"Cap_NETQueryCapability";
  Dbg_Trace(kName, u"In, %s", address ? address : u"");
  if (!address) return 0;
  char ansi[256] = {};
  if (!WideCharToMultiByte(CP_ACP, 0, address, -1, ansi, sizeof ansi, nullptr, nullptr)) {
    Dbg_TraceError(kName, u"address too long");
    return 0;
  }
  std::string peer = PeerOf(ansi);
  if (peer.empty()) {
    Dbg_TraceError(kName, u"not an agent address: %s", address);
    return 0;
  }
  InitSnmp();

  netsnmp_session session;
  snmp_sess_init(&session);
  session.version = SNMP_VERSION_1;
  session.peername = peer.data();
  std::string community = CAP_NET_COMMUNITY;
  session.community = reinterpret_cast<u_char*>(community.data());
  session.community_len = community.size();
  session.timeout = CAP_NET_TIMEOUT_MS * 1000;  // microseconds
  session.retries = CAP_NET_RETRIES;
  void* handle = snmp_sess_open(&session);
  if (!handle) {
    Dbg_TraceError(kName, u"SnmpMgrOpen fail! error = %d", session.s_snmp_errno);
    return 0;
  }

  int rc = 0;
  netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(request, kCapabilityOid, sizeof kCapabilityOid / sizeof kCapabilityOid[0]);
  netsnmp_pdu* response = nullptr;
  int status = snmp_sess_synch_response(handle, request, &response);
  if (status != STAT_SUCCESS || !response || response->errstat != SNMP_ERR_NOERROR) {
    int code = status != STAT_SUCCESS ? snmp_sess_session(handle)->s_snmp_errno : static_cast<int>(response->errstat);
    Dbg_TraceError(kName, u"SnmpMgrRequest fail! error code = %d.\n", code);
  } else {
    netsnmp_variable_list* var = response->variables;
    if (!var || var->type != ASN_OCTET_STR || var->val_len != CAP_NET_ANSWER_BYTES) {
      Dbg_TraceError(kName, u"answer is no %d-byte octet string (type %d, %d bytes)",
                     static_cast<int>(CAP_NET_ANSWER_BYTES), var ? var->type : -1,
                     var ? static_cast<int>(var->val_len) : 0);
    } else {
      const BYTE* bytes = var->val.string;
      for (const NetField& f : kNetFields) Cap_NETParseCapability(printer, bytes + f.first, f.count, f.kind);
      rc = 1;
    }
  }
  if (response) snmp_free_pdu(response);
  snmp_sess_close(handle);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}
