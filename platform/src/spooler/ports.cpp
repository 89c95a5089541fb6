// The spooler's ports, kept in the platform store: file ports ("Local Port"),
// USB ports ("USB Monitor") with the identity of their device, and standard
// TCP/IP ports reached through the TCP/IP monitor's transceiver channel.
#include "ports.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <plat/device_uri.h>
#include <plat/ports.h>
#include <win/strsafe.h>

#include "internal.h"
#include "store.h"

namespace {

// Keeps printer ports as rows keyed by name and serves them through the Win32 port calls,
// transceiver commands and device lookups. Listing, adding and deleting work on the rows directly.
// A transceiver handle must first be opened on the TCP/IP monitor or on one TCP/IP port, and
// XcvDataW then picks the command function to run. Reads hold the store's mutex and changes go
// through the store's write helpers, while open handles sit in a set of their own under a second
// mutex. PortDeviceUri turns a port name into the address its device is reached at.
const plat::SchemaPart kPortSchema(
    "CREATE TABLE IF NOT EXISTS ports("
    "  name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
    "  monitor TEXT NOT NULL,"
    "  protocol INTEGER NOT NULL DEFAULT 0,"
    "  host TEXT NOT NULL DEFAULT '',"
    "  port_number INTEGER NOT NULL DEFAULT 0,"
    "  queue TEXT NOT NULL DEFAULT '',"
    "  double_spool INTEGER NOT NULL DEFAULT 0,"
    "  snmp_community TEXT NOT NULL DEFAULT '',"
    "  snmp_enabled INTEGER NOT NULL DEFAULT 0,"
    "  snmp_dev_index INTEGER NOT NULL DEFAULT 0,"
    "  usb_vendor INTEGER NOT NULL DEFAULT 0,"
    "  usb_product INTEGER NOT NULL DEFAULT 0,"
    "  usb_serial TEXT NOT NULL DEFAULT '');"
    // The make and model a USB port's device reports, for the ports named
    // by them; a table of its own, so that stores made before it read on.
    "CREATE TABLE IF NOT EXISTS usb_port_models("
    "  name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
    "  make TEXT NOT NULL,"
    "  model TEXT NOT NULL);");

// These texts are stored in the monitor column and compared exactly, case included, so changing
// one would cut existing rows off from the code that looks for them.
constexpr const char* kTcpMonitor = "Standard TCP/IP Port";
constexpr const char* kLocalMonitor = "Local Port";
constexpr const char* kUsbMonitor = "USB Monitor";

// The trailing space belongs to the prefix: what follows it is taken whole as the monitor or port
// name. OpenXcvHandle matches both prefixes case-sensitively.
constexpr std::u16string_view kXcvMonitorPrefix = u",XcvMonitor ";
constexpr std::u16string_view kXcvPortPrefix = u",XcvPort ";

struct PortRow {
  std::string name, monitor;
  DWORD protocol = 0;
  std::string host;
  DWORD portNumber = 0;
  std::string queue;
  DWORD doubleSpool = 0;
  std::string snmpCommunity;
  DWORD snmpEnabled = 0, snmpDevIndex = 0;
};

// RowOf reads these columns by position, so a change to this list needs the same change there. The
// trailing space lets callers append their WHERE or ORDER BY clause.
constexpr const char* kPortColumns =
    "SELECT name, monitor, protocol, host, port_number, queue, double_spool, snmp_community, "
    "snmp_enabled, snmp_dev_index FROM ports ";

PortRow RowOf(plat::Statement& q) {
  PortRow r;
  r.name = q.Text(0);
  r.monitor = q.Text(1);
  r.protocol = static_cast<DWORD>(q.Int(2));
  r.host = q.Text(3);
  r.portNumber = static_cast<DWORD>(q.Int(4));
  r.queue = q.Text(5);
  r.doubleSpool = static_cast<DWORD>(q.Int(6));
  r.snmpCommunity = q.Text(7);
  r.snmpEnabled = static_cast<DWORD>(q.Int(8));
  r.snmpDevIndex = static_cast<DWORD>(q.Int(9));
  return r;
}

// Matches without regard to ASCII case, since the name column is declared NOCASE. The row returned
// carries the stored spelling, which callers use from then on.
std::optional<PortRow> FindPort(plat::Store& store, const std::string& name) {
  // Declared before the statement, so the statement is destroyed while the mutex is still held.
  std::lock_guard lock(store.mutex());
  plat::Statement q(store.db(), (std::string(kPortColumns) + "WHERE name = ?").c_str());
  q.Bind(1, name);
  if (q.Step() != SQLITE_ROW) return std::nullopt;
  return RowOf(q);
}

std::vector<PortRow> AllPorts(plat::Store& store) {
  std::lock_guard lock(store.mutex());
  plat::Statement q(store.db(), (std::string(kPortColumns) + "ORDER BY name COLLATE NOCASE").c_str());
  std::vector<PortRow> rows;
  while (q.Step() == SQLITE_ROW) rows.push_back(RowOf(q));
  return rows;
}

// Port names: not empty, no comma (it would collide with the transceiver
// names), no control characters, shorter than a path.
bool ValidPortName(std::u16string_view name, size_t maxChars) {
  if (name.empty() || name.size() > maxChars) return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == u',') return false;
  }
  return true;
}

// A text of a fixed field: its characters up to the zero, or nothing when
// the field holds no zero.
std::optional<std::u16string> FieldText(const WCHAR* field, size_t cch) {
  for (size_t i = 0; i < cch; ++i) {
    if (field[i] == 0) return std::u16string(field, i);
  }
  return std::nullopt;
}

// Copies text into a fixed field; false when it does not fit with its zero.
bool PutField(WCHAR* field, size_t cch, const std::string& utf8) {
  std::u16string w = plat::FromUtf8(utf8);
  if (w.size() + 1 > cch) return false;
  std::char_traits<char16_t>::copy(field, w.c_str(), w.size() + 1);
  return true;
}

// Takes no lock itself; RemovePort calls it inside its Write callback, next to the delete it
// guards. The explicit NOCASE makes a printer's port match the way the ports table matches its own
// key.
bool PortInUse(plat::Store& store, const std::string& name) {
  plat::Statement q(store.db(), "SELECT 1 FROM printers WHERE port = ? COLLATE NOCASE LIMIT 1");
  q.Bind(1, name);
  return q.Step() == SQLITE_ROW;
}

// Removes a port unless a printer uses it; a status code.
DWORD RemovePort(plat::Store& store, const std::string& name) {
  DWORD status = ERROR_SUCCESS;
  bool ok = store.Write([&] {
    if (PortInUse(store, name)) {
      status = ERROR_BUSY;
      return false;
    }
    plat::Statement del(store.db(), "DELETE FROM ports WHERE name = ?");
    del.Bind(1, name);
    if (del.Step() != SQLITE_DONE) return false;
    // Has to be read before the next delete runs, because sqlite3_changes reports the latest
    // statement only. Zero means that no row had this name.
    if (sqlite3_changes(store.db()) == 0) {
      status = ERROR_FILE_NOT_FOUND;
      return false;
    }
    // The model row goes with its port; left behind, it would attach itself to a later USB port of
    // the same name. Deleting nothing here is fine, as many ports have no such row.
    plat::Statement models(store.db(), "DELETE FROM usb_port_models WHERE name = ?");
    models.Bind(1, name);
    return models.Step() == SQLITE_DONE;
  });
  // Write failed without a named reason, so the caller gets a general write error instead of a
  // false success.
  if (!ok && status == ERROR_SUCCESS) status = ERROR_CANTWRITE;
  return status;
}

// The checked contents of a PORT_DATA_1 from a caller.
struct TcpPortConfig {
  std::string name, host, queue, snmpCommunity;
  DWORD protocol = 0, portNumber = 0, doubleSpool = 0, snmpEnabled = 0, snmpDevIndex = 0;
};

// Nothing is returned unless every check passes, so AddTcpPort and ConfigTcpPort can store the
// result as it is. The size and version are tested before any other field is used.
std::optional<TcpPortConfig> CheckPortData(const BYTE* in, DWORD cb) {
  if (!in || cb < sizeof(PORT_DATA_1)) return std::nullopt;
  PORT_DATA_1 pd;
  std::memcpy(&pd, in, sizeof pd);  // the caller's buffer may be unaligned
  if (pd.dwVersion != 1) return std::nullopt;
  auto name = FieldText(pd.sztPortName, MAX_PORTNAME_LEN);
  auto host = FieldText(pd.sztHostAddress, MAX_NETWORKNAME_LEN);
  auto community = FieldText(pd.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN);
  auto queue = FieldText(pd.sztQueue, MAX_QUEUENAME_LEN);
  if (!name || !host || !community || !queue) return std::nullopt;
  if (!ValidPortName(*name, MAX_PORTNAME_LEN - 1) || host->empty()) return std::nullopt;
  for (char16_t c : *host) {
    if (c <= 0x20) return std::nullopt;
  }
  if (pd.dwProtocol != PORT_PROTOCOL_RAWTCP && pd.dwProtocol != PORT_PROTOCOL_LPR) return std::nullopt;
  // Keeps the number within 1 to 65535, which lets PortDeviceUri narrow it to 16 bits without
  // loss.
  if (pd.dwPortNumber == 0 || pd.dwPortNumber > 65535) return std::nullopt;
  // LPR addresses a named queue on the host, so an empty one is an error there. For raw TCP the
  // queue may stay empty.
  if (pd.dwProtocol == PORT_PROTOCOL_LPR && queue->empty()) return std::nullopt;
  TcpPortConfig c;
  c.name = plat::ToUtf8(*name);
  c.host = plat::ToUtf8(*host);
  c.queue = plat::ToUtf8(*queue);
  c.snmpCommunity = plat::ToUtf8(*community);
  c.protocol = pd.dwProtocol;
  c.portNumber = pd.dwPortNumber;
  // Any nonzero flag is stored as 1, so a caller's 5 reads back as 1.
  c.doubleSpool = pd.dwDoubleSpool ? 1 : 0;
  c.snmpEnabled = pd.dwSNMPEnabled ? 1 : 0;
  c.snmpDevIndex = pd.dwSNMPDevIndex;
  return c;
}

// Binds eight values in a row starting at first, in the column order shared by the INSERT and the
// UPDATE. With first 3 they take parameters 3 to 10, after name and monitor; with first 1 they
// take 1 to 8, leaving 9 and 10 for the WHERE clause.
void BindConfig(plat::Statement& s, const TcpPortConfig& c, int first) {
  s.Bind(first, static_cast<std::int64_t>(c.protocol))
      .Bind(first + 1, c.host)
      .Bind(first + 2, static_cast<std::int64_t>(c.portNumber))
      .Bind(first + 3, c.queue)
      .Bind(first + 4, static_cast<std::int64_t>(c.doubleSpool))
      .Bind(first + 5, c.snmpCommunity)
      .Bind(first + 6, static_cast<std::int64_t>(c.snmpEnabled))
      .Bind(first + 7, static_cast<std::int64_t>(c.snmpDevIndex));
}

// OR IGNORE leaves an existing port of the same name unchanged, whichever monitor it belongs to.
// The USB columns are not listed and take their defaults.
DWORD AddTcpPort(plat::Store& store, const TcpPortConfig& c) {
  return store.InsertNew(
      "INSERT OR IGNORE INTO ports(name, monitor, protocol, host, port_number, queue, "
      "double_spool, snmp_community, snmp_enabled, snmp_dev_index) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      [&](plat::Statement& ins) {
        ins.Bind(1, c.name).Bind(2, kTcpMonitor);
        BindConfig(ins, c, 3);
      });
}

// Changes the settings but not the name: the row is found by port, and c.name is not written. The
// monitor condition keeps a local or USB port from being given TCP/IP settings.
DWORD ConfigTcpPort(plat::Store& store, const std::string& port, const TcpPortConfig& c) {
  DWORD status = ERROR_SUCCESS;
  bool ok = store.Write([&] {
    plat::Statement up(store.db(),
                       "UPDATE ports SET protocol = ?, host = ?, port_number = ?, queue = ?, "
                       "double_spool = ?, snmp_community = ?, snmp_enabled = ?, snmp_dev_index = ? "
                       "WHERE name = ? AND monitor = ?");
    BindConfig(up, c, 1);
    up.Bind(9, port).Bind(10, kTcpMonitor);
    if (up.Step() != SQLITE_DONE) return false;
    // SQLite counts matched rows even when the new values equal the old, so zero means there is no
    // such TCP/IP port, not that nothing differed.
    if (sqlite3_changes(store.db()) == 0) {
      status = ERROR_FILE_NOT_FOUND;
      return false;
    }
    return true;
  });
  if (!ok && status == ERROR_SUCCESS) status = ERROR_CANTWRITE;
  return status;
}

PORT_DATA_1 PortDataOf(const PortRow& r) {
  // Zeroed first, so the unused rest of each text field and the reserved bytes reach the caller as
  // zeros rather than stack contents.
  PORT_DATA_1 pd{};
  PutField(pd.sztPortName, MAX_PORTNAME_LEN, r.name);
  pd.dwVersion = 1;
  pd.dwProtocol = r.protocol;
  pd.cbSize = sizeof(PORT_DATA_1);
  // Stored values were checked on the way in; cut rather than overflow all
  // the same.
  if (!PutField(pd.sztHostAddress, MAX_NETWORKNAME_LEN, r.host)) pd.sztHostAddress[0] = 0;
  if (!PutField(pd.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN, r.snmpCommunity)) pd.sztSNMPCommunity[0] = 0;
  if (!PutField(pd.sztQueue, MAX_QUEUENAME_LEN, r.queue)) pd.sztQueue[0] = 0;
  pd.dwDoubleSpool = r.doubleSpool;
  pd.dwPortNumber = r.portNumber;
  pd.dwSNMPEnabled = r.snmpEnabled;
  pd.dwSNMPDevIndex = r.snmpDevIndex;
  return pd;
}

// ---- transceiver handles ---------------------------------------------------

struct XcvObject {
  bool monitor = false;  // ",XcvMonitor ..." rather than ",XcvPort ..."
  // Empty for a monitor handle. The commands look the port up again by this name each time, so a
  // port deleted after the handle was opened shows up as not found.
  std::string port;      // the port of a ",XcvPort" handle, as stored
  // Fixed when the handle is opened, from the access requested there. XcvDataW demands it for
  // AddPort, ConfigPort and DeletePort; the two reading commands work without it.
  bool admin = false;
};

std::mutex g_xcvMutex;
// The live handles. Each object is created by OpenXcvHandle and deleted by CloseXcvHandle, and is
// reached through this set under g_xcvMutex.
std::set<XcvObject*> g_openXcv;

// Looks the handle up by its pointer value and dereferences it only when found, so a foreign or
// closed handle gives nullopt. The copy lets a command run without the mutex even if another
// thread closes the handle meanwhile.
std::optional<XcvObject> XcvOf(HANDLE h) {
  std::lock_guard lock(g_xcvMutex);
  auto* x = static_cast<XcvObject*>(h);
  if (!g_openXcv.count(x)) return std::nullopt;
  return *x;
}

DWORD CmdGetConfigInfo(plat::Store& store, const XcvObject& x, const BYTE* in, DWORD cbIn, BYTE* out,
                       DWORD cbOut, DWORD* needed) {
  if (x.monitor || !in || cbIn < sizeof(CONFIG_INFO_DATA_1)) return ERROR_INVALID_PARAMETER;
  CONFIG_INFO_DATA_1 request;
  std::memcpy(&request, in, sizeof request);
  if (request.dwVersion != 1) return ERROR_INVALID_PARAMETER;
  auto row = FindPort(store, x.port);
  if (!row || row->monitor != kTcpMonitor) return ERROR_FILE_NOT_FOUND;
  // Set before the buffer is checked, so a caller can pass no buffer, learn the size from
  // ERROR_INSUFFICIENT_BUFFER and call again.
  if (needed) *needed = sizeof(PORT_DATA_1);
  if (!out || cbOut < sizeof(PORT_DATA_1)) return ERROR_INSUFFICIENT_BUFFER;
  PORT_DATA_1 pd = PortDataOf(*row);
  std::memcpy(out, &pd, sizeof pd);
  return ERROR_SUCCESS;
}

DWORD CmdIpAddress(plat::Store& store, const XcvObject& x, BYTE* out, DWORD cbOut, DWORD* needed) {
  if (x.monitor) return ERROR_INVALID_PARAMETER;
  auto row = FindPort(store, x.port);
  if (!row || row->monitor != kTcpMonitor) return ERROR_FILE_NOT_FOUND;
  std::u16string host = plat::FromUtf8(row->host);
  DWORD bytes = static_cast<DWORD>((host.size() + 1) * sizeof(WCHAR));
  if (needed) *needed = bytes;
  if (!out || cbOut < bytes) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, host.c_str(), bytes);
  return ERROR_SUCCESS;
}

// Works on both kinds of handle: a monitor handle may name any TCP/IP port, a port handle just its
// own. Ports of other monitors are reported as not found.
DWORD CmdDeletePort(plat::Store& store, const XcvObject& x, const BYTE* in, DWORD cbIn) {
  if (!in || cbIn < sizeof(DELETE_PORT_DATA_1)) return ERROR_INVALID_PARAMETER;
  DELETE_PORT_DATA_1 request;
  std::memcpy(&request, in, sizeof request);
  auto name = FieldText(request.psztPortName, MAX_PORTNAME_LEN);
  if (request.dwVersion != 1 || !name || name->empty()) return ERROR_INVALID_PARAMETER;
  std::string n = plat::ToUtf8(*name);
  auto row = FindPort(store, n);
  if (!row || row->monitor != kTcpMonitor) return ERROR_FILE_NOT_FOUND;
  // A port handle removes only its own port.
  if (!x.monitor && lstrcmpiW(plat::FromUtf8(row->name).c_str(), plat::FromUtf8(x.port).c_str()) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  return RemovePort(store, row->name);
}

// A monitor other than the TCP/IP and USB ones falls through to the local port text, as it falls
// through to write-only in PortTypeOf.
const char* DescriptionOf(const std::string& monitor) {
  if (monitor == kTcpMonitor) return "Standard TCP/IP Port";
  if (monitor == kUsbMonitor) return "Virtual printer port for USB";
  return "Local Port";
}

DWORD PortTypeOf(const std::string& monitor) {
  if (monitor == kTcpMonitor) return PORT_TYPE_WRITE | PORT_TYPE_READ | PORT_TYPE_NET_ATTACHED;
  if (monitor == kUsbMonitor) return PORT_TYPE_WRITE | PORT_TYPE_READ;
  return PORT_TYPE_WRITE;
}

}  // namespace

namespace plat {

// The name must not be null, as it is read before any check. The handle is written on success
// alone.
bool OpenXcvHandle(LPCWSTR name, HANDLE* handle, const PRINTER_DEFAULTSW* defaults) {
  std::u16string_view n(name);
  XcvObject x;
  x.admin = defaults && (defaults->DesiredAccess & SERVER_ACCESS_ADMINISTER);
  Store* store = Store::Get();
  if (!store) {
    SetLastError(ERROR_CANTOPEN);
    return false;
  }
  // substr shortens itself when the name is shorter than the prefix, so a short name simply fails
  // to match.
  if (n.substr(0, kXcvMonitorPrefix.size()) == kXcvMonitorPrefix) {
    if (lstrcmpiW(std::u16string(n.substr(kXcvMonitorPrefix.size())).c_str(), PORT_MONITOR_TCPIP) != 0) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return false;
    }
    x.monitor = true;
  } else if (n.substr(0, kXcvPortPrefix.size()) == kXcvPortPrefix) {
    auto row = FindPort(*store, ToUtf8(n.substr(kXcvPortPrefix.size())));
    if (!row || row->monitor != kTcpMonitor) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return false;
    }
    // Keeps the stored spelling rather than the caller's.
    x.port = row->name;
  } else {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  // Allocated after the last check, so none of the failure paths has anything to free.
  auto* object = new XcvObject(std::move(x));
  std::lock_guard lock(g_xcvMutex);
  g_openXcv.insert(object);
  *handle = object;
  return true;
}

bool CloseXcvHandle(HANDLE handle) {
  std::lock_guard lock(g_xcvMutex);
  auto* x = static_cast<XcvObject*>(handle);
  // Erasing comes first and decides the result: a handle that is not in the set returns false
  // untouched, and of two threads closing the same handle one alone reaches the delete.
  if (!g_openXcv.erase(x)) return false;
  delete x;
  return true;
}

// Replaces the whole identity in one Write callback: the numbers and serial in the port's row,
// then the make and model in their own table. Returns false when no USB port has this name.
bool SetUsbPortDevice(std::u16string_view port, const UsbDeviceIdentity& device) {
  Store* store = Store::Get();
  if (!store) return false;
  return store->Write([&] {
    Statement up(store->db(),
                 "UPDATE ports SET usb_vendor = ?, usb_product = ?, usb_serial = ? "
                 "WHERE name = ? AND monitor = ?");
    up.Bind(1, static_cast<std::int64_t>(device.vendorId))
        .Bind(2, static_cast<std::int64_t>(device.productId))
        .Bind(3, device.serialNumber)
        .Bind(4, ToUtf8(port))
        .Bind(5, kUsbMonitor);
    if (up.Step() != SQLITE_DONE || sqlite3_changes(store->db()) != 1) return false;
    // The old model row is cleared even when a new one follows, which avoids a key conflict on the
    // insert and drops a stale make when the new device reports none.
    Statement clear(store->db(), "DELETE FROM usb_port_models WHERE name = ?");
    clear.Bind(1, ToUtf8(port));
    if (clear.Step() != SQLITE_DONE) return false;
    if (device.make.empty()) return true;
    Statement add(store->db(), "INSERT INTO usb_port_models(name, make, model) VALUES(?, ?, ?)");
    add.Bind(1, ToUtf8(port)).Bind(2, device.make).Bind(3, device.model);
    return add.Step() == SQLITE_DONE;
  });
}

// Gives nullopt for a missing port, for a port of another monitor and for a USB port with no
// device recorded. The LEFT JOIN keeps ports without a model row, whose make and model then read
// as empty.
std::optional<UsbDeviceIdentity> GetUsbPortDevice(std::u16string_view port) {
  Store* store = Store::Get();
  if (!store) return std::nullopt;
  std::lock_guard lock(store->mutex());
  Statement q(store->db(),
              "SELECT usb_vendor, usb_product, usb_serial, coalesce(m.make, ''), coalesce(m.model, '') "
              "FROM ports p LEFT JOIN usb_port_models m ON m.name = p.name "
              "WHERE p.name = ? AND p.monitor = ?");
  q.Bind(1, ToUtf8(port)).Bind(2, kUsbMonitor);
  if (q.Step() != SQLITE_ROW) return std::nullopt;
  UsbDeviceIdentity d;
  d.vendorId = static_cast<std::uint16_t>(q.Int(0));
  d.productId = static_cast<std::uint16_t>(q.Int(1));
  d.serialNumber = q.Text(2);
  d.make = q.Text(3);
  d.model = q.Text(4);
  // These are the column defaults, the state of a port fresh from AddPortExW. Any one of the four
  // set is enough to count; the model is not tested, since SetUsbPortDevice stores it only beside
  // a make.
  if (d.vendorId == 0 && d.productId == 0 && d.serialNumber.empty() && d.make.empty()) return std::nullopt;
  return d;
}

// Tries a TCP/IP port first, then a USB port with a recorded device, then a name that starts with
// a slash, such as "/tmp/out", taken as a path. Anything else gives an empty string, including a
// USB port without a device.
std::string PortDeviceUri(std::u16string_view port) {
  Store* store = Store::Get();
  if (!store) return {};
  DeviceUri uri;
  if (auto row = FindPort(*store, ToUtf8(port)); row && row->monitor == kTcpMonitor) {
    uri.scheme = row->protocol == PORT_PROTOCOL_LPR ? DeviceUri::Scheme::kLpd : DeviceUri::Scheme::kSocket;
    uri.host = row->host;
    uri.port = static_cast<std::uint16_t>(row->portNumber);
    uri.queue = row->queue;
  } else if (auto usb = GetUsbPortDevice(port)) {
    uri.scheme = DeviceUri::Scheme::kUsb;
    uri.usb = *usb;
  } else if (!port.empty() && port[0] == u'/') {
    uri.path = ToUtf8(port);
  } else {
    return {};
  }
  return FormatDeviceUri(uri);
}

}  // namespace plat

// Measures first and fills second, both from one snapshot of the rows, so the size and the
// contents agree even if ports change meanwhile.
BOOL EnumPortsW(LPWSTR, DWORD level, BYTE* buf, DWORD cb, DWORD* needed, DWORD* returned) {
  plat::Store* store = plat::Store::Get();
  if (!needed || !returned || (level != 1 && level != 2)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *returned = 0;
  *needed = 0;
  if (!store) {
    SetLastError(ERROR_CANTOPEN);
    return FALSE;
  }
  auto rows = AllPorts(*store);
  size_t record = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
  // The fixed records come first in the buffer as an array. The loop below must add the same texts
  // that are later passed to Put: for three ports at level 2, three records and nine texts.
  size_t total = record * rows.size();
  for (const auto& r : rows) {
    total += plat::InfoPacker::Bytes(r.name);
    if (level == 2) total += plat::InfoPacker::Bytes(r.monitor) + plat::InfoPacker::Bytes(DescriptionOf(r.monitor));
  }
  *needed = static_cast<DWORD>(total);
  // With no ports the total is 0, so even a null buffer succeeds and returns zero entries.
  if (cb < total || (total && !buf)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  plat::InfoPacker packer(buf, total);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (level == 1) {
      reinterpret_cast<PORT_INFO_1W*>(buf)[i].pName = packer.Put(rows[i].name);
    } else {
      PORT_INFO_2W* info = reinterpret_cast<PORT_INFO_2W*>(buf) + i;
      info->pPortName = packer.Put(rows[i].name);
      info->pMonitorName = packer.Put(rows[i].monitor);
      info->pDescription = packer.Put(DescriptionOf(rows[i].monitor));
      info->fPortType = PortTypeOf(rows[i].monitor);
      info->Reserved = 0;
    }
  }
  *returned = static_cast<DWORD>(rows.size());
  return TRUE;
}

// Adds local and USB ports by name alone. A new USB port has no device until SetUsbPortDevice
// records one.
BOOL AddPortExW(LPWSTR, DWORD level, BYTE* buffer, LPWSTR monitorName) {
  auto* info = reinterpret_cast<PORT_INFO_1W*>(buffer);
  if (level != 1 || !info || !info->pName || !monitorName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char* monitor = nullptr;
  if (lstrcmpiW(monitorName, PORT_MONITOR_LOCAL) == 0) monitor = kLocalMonitor;
  if (lstrcmpiW(monitorName, PORT_MONITOR_USB) == 0) monitor = kUsbMonitor;
  if (!monitor) {
    SetLastError(ERROR_NOT_SUPPORTED);  // TCP/IP ports come through the transceiver
    return FALSE;
  }
  if (!ValidPortName(info->pName, MAX_PATH - 1)) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  DWORD rc = plat::Store::InsertNewRow("INSERT OR IGNORE INTO ports(name, monitor) VALUES(?, ?)",
                                       [&](plat::Statement& ins) {
                                         ins.Bind(1, plat::ToUtf8(info->pName)).Bind(2, monitor);
                                       });
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc);
    return FALSE;
  }
  return TRUE;
}

// Unlike the transceiver's DeletePort, this removes a port of any monitor. RemovePort still checks
// that no printer uses it, and reports not found if the port vanished after the lookup.
BOOL DeletePortW(LPWSTR, void*, LPWSTR portName) {
  plat::Store* store = plat::Store::Get();
  if (!portName || !*portName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!store) {
    SetLastError(ERROR_CANTOPEN);
    return FALSE;
  }
  auto row = FindPort(*store, plat::ToUtf8(portName));
  DWORD status = row ? RemovePort(*store, row->name) : ERROR_FILE_NOT_FOUND;
  if (status != ERROR_SUCCESS) {
    SetLastError(status);
    return FALSE;
  }
  return TRUE;
}

// The return value and status say different things: FALSE means the call itself was malformed,
// with the reason in the last error, while TRUE means status holds the command's own outcome,
// which may be an error.
BOOL XcvDataW(HANDLE xcv, LPCWSTR dataName, BYTE* inputData, DWORD cbInputData, BYTE* outputData,
              DWORD cbOutputData, DWORD* outputNeeded, DWORD* status) {
  auto x = XcvOf(xcv);
  if (!x) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!dataName || !status) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Cleared up front, so commands without output, and those that fail before measuring it, report
  // 0.
  if (outputNeeded) *outputNeeded = 0;
  plat::Store* store = plat::Store::Get();
  if (!store) {
    *status = ERROR_CANTOPEN;
    return TRUE;
  }
  std::u16string_view cmd(dataName);
  if (cmd == u"GetConfigInfo") {
    *status = CmdGetConfigInfo(*store, *x, inputData, cbInputData, outputData, cbOutputData, outputNeeded);
  } else if (cmd == u"IPAddress") {
    *status = CmdIpAddress(*store, *x, outputData, cbOutputData, outputNeeded);
  } else if (cmd == u"AddPort" || cmd == u"ConfigPort" || cmd == u"DeletePort") {
    // Access is checked before the input is looked at, so a handle without it gets
    // ERROR_ACCESS_DENIED even for malformed data. After that, AddPort needs a monitor handle and
    // ConfigPort a port handle whose name matches the data.
    if (!x->admin) {
      *status = ERROR_ACCESS_DENIED;
    } else if (cmd == u"DeletePort") {
      *status = CmdDeletePort(*store, *x, inputData, cbInputData);
    } else if (auto config = CheckPortData(inputData, cbInputData); !config) {
      *status = ERROR_INVALID_PARAMETER;
    } else if (cmd == u"AddPort") {
      *status = x->monitor ? AddTcpPort(*store, *config) : ERROR_INVALID_PARAMETER;
    } else if (x->monitor ||
               lstrcmpiW(plat::FromUtf8(config->name).c_str(), plat::FromUtf8(x->port).c_str()) != 0) {
      *status = ERROR_INVALID_PARAMETER;  // a port handle configures its own port only
    } else {
      *status = ConfigTcpPort(*store, x->port, *config);
    }
  } else {
    *status = ERROR_NOT_SUPPORTED;
  }
  return TRUE;
}
