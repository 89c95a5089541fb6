// The network side of the capability query: one SNMP get of the printer's
// capability object through the platform's SNMP manager, its 64-byte answer
// split into the kinds.
#include <string>

#include <capability/capability.h>
#include <plat/snmp.h>
#include <support/trace.h>
#include <win/winnls.h>

namespace {

// Asks a network printer for one SNMP object and hands slices of its answer to the parser that
// stores them. The address is converted to the ANSI code page, a single blocking get is made, and
// the answer is split only after both error fields, the value type and the exact length have been
// checked. kNetFields drives the split, so a new kind needs a row there and a case in
// Cap_NETParseCapability.
const std::vector<std::uint32_t> kCapabilityOid = {1, 3, 6, 1, 4, 1, 32473, 2, 1};

// Where each kind lies in the answer.
struct NetField {
  int kind;
  DWORD first, count;
};
constexpr NetField kNetFields[] = {
    {CAP_KIND_PAPER, 0, 7},   {CAP_KIND_MEDIATYPE, 7, 4}, {CAP_KIND_TRAY, 12, 1},
    {CAP_KIND_ACCESSORY, 13, 1}, {CAP_KIND_FEATURE, 14, 2}, {CAP_KIND_PPM, 20, 1},
};

}  // namespace

int Cap_NETQueryCapability(HANDLE printer, LPCWSTR address) {
  constexpr LPCWSTR kName = u"Cap_NETQueryCapability";
  Dbg_Trace(kName, u"In, %s", address ? address : u"");
  if (!address) return 0;
  char ansi[256] = {};
  // The length of -1 makes the terminating zero part of the conversion, so an address that needs
  // more than 255 bytes plus zero returns 0 here.
  if (!WideCharToMultiByte(CP_ACP, 0, address, -1, ansi, sizeof ansi, nullptr, nullptr)) {
    Dbg_TraceError(kName, u"address too long");
    return 0;
  }
  plat::SnmpGetRequest request;
  request.agent = ansi;
  request.community = CAP_NET_COMMUNITY;
  request.oid = kCapabilityOid;
  request.timeoutMs = CAP_NET_TIMEOUT_MS;
  request.retries = CAP_NET_RETRIES;
  plat::SnmpGetResult answer = plat::SnmpGet(request);

  int rc = 0;
  if (answer.error != ERROR_SUCCESS || answer.errorStatus != 0) {
    int code = answer.error != ERROR_SUCCESS ? static_cast<int>(answer.error) : static_cast<int>(answer.errorStatus);
    Dbg_TraceError(kName, u"SnmpMgrRequest fail! error code = %d.\n", code);
  } else if (answer.value.type != plat::SNMP_TYPE_OCTET_STRING ||
             answer.value.octets.size() != CAP_NET_ANSWER_BYTES) {
    Dbg_TraceError(kName, u"answer is no %d-byte octet string (type %d, %d bytes)",
                   static_cast<int>(CAP_NET_ANSWER_BYTES), answer.value.type,
                   static_cast<int>(answer.value.octets.size()));
  } else {
    const BYTE* bytes = answer.value.octets.data();
    // The exact length check above keeps these slices inside the answer: the furthest row, PPM,
    // ends at byte 20 of 64.
    for (const NetField& f : kNetFields) Cap_NETParseCapability(printer, bytes + f.first, f.count, f.kind);
    rc = 1;
  }
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}
