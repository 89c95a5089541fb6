// Device URIs: reading and writing the text that names a printer's port.
#include <plat/device_uri.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

namespace plat {
namespace {

using Scheme = DeviceUri::Scheme;

// Turns the text of a device URI into a DeviceUri and back. ParseDeviceUri checks the text as a
// whole, lowers the scheme and hands the rest to one parser per scheme; those split the raw text
// first and decode %XX afterwards, so an encoded delimiter cannot move a boundary. A refusal gives
// nullopt and, where the caller passed a string, a reason in words. FormatDeviceUri encodes again
// whatever would be read as a delimiter.
constexpr std::uint16_t kSocketPort = 9100;
constexpr std::uint16_t kLpdPort = 515;

std::optional<DeviceUri> Refuse(std::string* reason, std::string why) {
  if (reason) *reason = std::move(why);
  return std::nullopt;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The character must have passed IsHex. Setting bit 0x20 folds capitals to small letters: "F"
// (0x46) becomes 0x66, and 0x66 - 0x61 + 10 = 15.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// ASCII only and independent of the locale, so a scheme compares the same everywhere.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

// text with %XX decoded; what names it (for the reason) when a "%" is not
// followed by two hexadecimal digits or a byte decodes to a control
// character.
std::optional<std::string> Decode(std::string_view text, const char* what, std::string* reason) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: for "%4" i + 2 is 2 and the size is 2, so it is
      // refused; "%41" has size 3 and gives 0x41, "A".
      if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) {
        if (reason) *reason = std::string("a \"%\" in the ") + what + " is not followed by two hexadecimal digits";
        return std::nullopt;
      }
      c = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    }
    // Tested after decoding, so %00 and %0A are refused just like the raw bytes. Bytes from 0x80
    // up pass; callers that want ASCII must check for it.
    if (IsControl(static_cast<unsigned char>(c))) {
      if (reason) *reason = std::string("the ") + what + " holds a control character";
      return std::nullopt;
    }
    out += c;
  }
  return out;
}

// text with every byte outside the unreserved characters (and those of
// keep) as %XX.
std::string Encode(std::string_view text, std::string_view keep = "") {
  std::string out;
  for (char c : text) {
    // "%" is in none of the keep lists used here, so it is written as %25 and Decode gives back
    // the same text.
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || keep.find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      // Room for "%", two digits and the final NUL. Without the cast to unsigned char, a negative
      // char such as 0xC3 would be widened with its sign and print as more than two digits.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    }
  }
  return out;
}

// "%" is not among them, so a host is never percent-decoded and an encoded one is refused.
bool HostChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// HOST[:PORT] of socket:// and lpd:// into uri.
bool ReadAuthority(std::string_view authority, std::uint16_t defaultPort, DeviceUri* uri, std::string* reason) {
  auto fail = [&](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  std::string_view portText;
  bool hasPort = false;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("the IPv6 address has no closing \"]\"");
    // Stored without the brackets; HostText puts them back when it finds a ":" in the host.
    uri->host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return fail("after the IPv6 address \"[" + uri->host + "]\" only \":PORT\" may follow");
      portText = after.substr(1);
      hasPort = true;
    }
    in6_addr addr{};
    // inet_pton decides what an address is, so "[]" and an address with a zone such as "%eth0" are
    // refused.
    if (uri->host.size() >= INET6_ADDRSTRLEN || inet_pton(AF_INET6, uri->host.c_str(), &addr) != 1) {
      return fail("\"" + uri->host + "\" is not an IPv6 address");
    }
  } else {
    size_t colon = authority.find(':');
    // Two colons mean an IPv6 address without brackets. Splitting it at the first colon would take
    // its start for a host and the remainder for a port.
    if (colon != std::string_view::npos && authority.find(':', colon + 1) != std::string_view::npos) {
      return fail("an IPv6 address goes in brackets: [ADDRESS]");
    }
    // Without a colon the count is npos, which takes the whole authority.
    uri->host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      hasPort = true;
    }
    if (uri->host.empty()) return fail("the URI names no host");
    if (!std::all_of(uri->host.begin(), uri->host.end(), HostChar)) {
      return fail("bad host \"" + uri->host + "\": a host name has only letters, digits, \".\" and \"-\"");
    }
  }
  if (uri->host.size() > kMaxUriHost) {
    return fail("the host is longer than " + std::to_string(kMaxUriHost) + " characters");
  }
  uri->port = defaultPort;
  if (hasPort) {
    unsigned long v = 0;
    // Five digits at most keep v at or below 99999, so it cannot overflow before the range test.
    // "00080" is read as 80, "000080" is refused, and so is a colon with nothing after it.
    bool digits = !portText.empty() && portText.size() <= 5 &&
                  std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      for (char c : portText) v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || v < 1 || v > 65535) {
      return fail("bad port number \"" + std::string(portText) + "\" (1 to 65535)");
    }
    uri->port = static_cast<std::uint16_t>(v);
  }
  return true;
}

// The authority of "//AUTHORITY[/PATH]" and the rest from its "/".
void SplitAuthority(std::string_view rest, std::string_view* authority, std::string_view* path) {
  size_t slash = rest.find('/');
  *authority = rest.substr(0, slash);
  *path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
}

std::optional<DeviceUri> ParseSocket(std::string_view rest, std::string* reason) {
  DeviceUri uri;
  uri.scheme = Scheme::kSocket;
  // Looked for before the authority is split, so options right after the host are reported as
  // options and not as a bad host name.
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    return Refuse(reason, "socket:// takes no options (\"" + std::string(rest.substr(q)) + "\")");
  }
  std::string_view authority, path;
  SplitAuthority(rest, &authority, &path);
  if (!ReadAuthority(authority, kSocketPort, &uri, reason)) return std::nullopt;
  if (!path.empty() && path != "/") return Refuse(reason, "socket:// takes no path (\"" + std::string(path) + "\")");
  return uri;
}

std::optional<DeviceUri> ParseLpd(std::string_view rest, std::string* reason) {
  DeviceUri uri;
  uri.scheme = Scheme::kLpd;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    return Refuse(reason, "lpd:// takes no options (\"" + std::string(rest.substr(q)) + "\")");
  }
  std::string_view authority, path;
  SplitAuthority(rest, &authority, &path);
  if (!ReadAuthority(authority, kLpdPort, &uri, reason)) return std::nullopt;
  // Covers both no path at all and a bare "/", neither of which names a queue.
  if (path.size() <= 1) return Refuse(reason, "lpd:// needs a queue: lpd://HOST[:PORT]/QUEUE");
  auto queue = Decode(path.substr(1), "queue name", reason);
  if (!queue) return std::nullopt;
  // Measured after decoding: "%41" counts as one character.
  if (queue->size() > kMaxUriQueue) {
    return Refuse(reason, "the queue name is longer than " + std::to_string(kMaxUriQueue) + " characters");
  }
  // Also runs on the decoded name, so %20 and %2F are caught too. Bytes from 0x80 up fail whether
  // char is signed (below 0x20) or unsigned (above 0x7F).
  bool printable = std::all_of(queue->begin(), queue->end(), [](char c) { return c > 0x20 && c < 0x7F && c != '/'; });
  if (!printable) {
    return Refuse(reason, "the queue name \"" + *queue + "\" holds a space, a \"/\" or a character outside ASCII");
  }
  uri.queue = *queue;
  return uri;
}

// One text field of a usb:// URI: decoded, not empty, bounded.
bool UsbText(std::string_view raw, const char* what, std::string* out, std::string* reason) {
  auto text = Decode(raw, what, reason);
  if (!text) return false;
  // The length is in decoded bytes. Refusing empty text matters to ParseUsb and FormatDeviceUri,
  // which take an empty field as "not given".
  if (text->empty() || text->size() > kMaxUsbText) {
    if (reason) *reason = std::string("the ") + what + " must have 1 to " + std::to_string(kMaxUsbText) + " characters";
    return false;
  }
  *out = *text;
  return true;
}

std::optional<DeviceUri> ParseUsb(std::string_view rest, std::string* reason) {
  DeviceUri uri;
  uri.scheme = Scheme::kUsb;
  std::string_view device = rest, query;
  // The query is cut off before the device part is examined, so a "/" or ":" in a serial number
  // cannot be taken for the MAKE/MODEL or VVVV:PPPP separator.
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    device = rest.substr(0, q);
    query = rest.substr(q + 1);
  }
  // Takes one item per round up to the next "&". A trailing "&" leaves nothing and ends the loop;
  // an empty item before another "&" has an empty key and is refused.
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::string_view key = item.substr(0, item.find('='));
    if (key == "interface") {
      return Refuse(reason, "usb:// takes no interface= (the printing interface is found by its class): leave \"" +
                                std::string(item) + "\" out");
    }
    // Equal sizes mean that the item has no "=", so a bare "serial" is refused.
    if (key != "serial" || key.size() == item.size()) {
      return Refuse(reason, "usb:// takes only ?serial=SERIAL, not \"" + std::string(item) + "\"");
    }
    // Works as a "seen already" test because UsbText never stores an empty serial number.
    if (!uri.usb.serialNumber.empty()) return Refuse(reason, "usb:// takes one serial number");
    // The value starts after the first "=", so later ones belong to it: "serial=A=B" gives "A=B".
    if (!UsbText(item.substr(key.size() + 1), "serial number", &uri.usb.serialNumber, reason)) return std::nullopt;
  }
  auto hex4 = [](std::string_view t, std::uint16_t* v) {
    // Exactly four digits, so the value always fits 16 bits. "01A0" runs through 0, 1, 26 and 416.
    if (t.size() != 4 || !std::all_of(t.begin(), t.end(), IsHex)) return false;
    *v = 0;
    for (char c : t) *v = static_cast<std::uint16_t>(*v * 16 + HexValue(c));
    return true;
  };
  size_t slash = device.find('/');
  if (device.empty()) {
    if (uri.usb.serialNumber.empty()) {
      return Refuse(reason, "usb:// names no device: usb://VVVV:PPPP, usb://MAKE/MODEL or usb://?serial=SERIAL");
    }
  } else if (slash != std::string_view::npos) {
    if (!UsbText(device.substr(0, slash), "make", &uri.usb.make, reason) ||
        !UsbText(device.substr(slash + 1), "model", &uri.usb.model, reason)) {
      return std::nullopt;
    }
  } else if (size_t colon = device.find(':'); colon == std::string_view::npos ||
                                              !hex4(device.substr(0, colon), &uri.usb.vendorId) ||
                                              !hex4(device.substr(colon + 1), &uri.usb.productId)) {
    return Refuse(reason, "usb://" + std::string(device) +
                              " is neither VVVV:PPPP (four hexadecimal digits each) nor MAKE/MODEL");
  } else if (uri.usb.vendorId == 0 && uri.usb.productId == 0) {
    return Refuse(reason, "usb://0000:0000 names no device");
  }
  return uri;
}

std::optional<DeviceUri> ParseFile(std::string_view rest, std::string* reason) {
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    if (!rest.empty() && rest[0] != '/') {
      return Refuse(reason, "a file URI names no host (\"" + std::string(rest.substr(0, rest.find('/'))) +
                                "\"): file:///PATH or file:/PATH");
    }
  }
  if (rest.empty() || rest[0] != '/') return Refuse(reason, "a file URI needs an absolute path: file:///PATH");
  // "?" is not special here: "file:/a?b" has the path "/a?b", and FormatDeviceUri writes it as
  // %3F.
  auto path = Decode(rest, "path", reason);
  if (!path) return std::nullopt;
  if (path->size() > kMaxUriPath) {
    return Refuse(reason, "the path is longer than " + std::to_string(kMaxUriPath) + " characters");
  }
  DeviceUri uri;
  uri.scheme = Scheme::kFile;
  uri.path = *path;
  return uri;
}

std::string HostText(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

std::optional<DeviceUri> ParseDeviceUri(std::string_view text, std::string* reason) {
  if (text.empty()) return Refuse(reason, "the device URI is empty");
  if (text.size() > kMaxDeviceUri) {
    return Refuse(reason, "the device URI is longer than " + std::to_string(kMaxDeviceUri) + " characters");
  }
  // Looks at the raw text only, so "%20" passes and is decoded later by the scheme's own parser.
  // The position in the message counts from 1.
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsControl(c) || c == ' ') {
      return Refuse(reason, std::string("the device URI holds a ") + (c == ' ' ? "space" : "control character") +
                                " at position " + std::to_string(i + 1) + " (a space is written %20)");
    }
  }
  // Only a raw "#" is refused; in a path or a name it can be written %23.
  if (text.find('#') != std::string_view::npos) return Refuse(reason, "a device URI has no \"#\" part");
  size_t colon = text.find(':');
  // The colon must come after at least one character, and the scheme characters include digits,
  // "." and "-". So "printer:9100" counts as having a scheme and is refused further down as
  // unknown.
  bool named = colon != std::string_view::npos && colon > 0 &&
               std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                 return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.';
               });
  if (!named) return Refuse(reason, "\"" + std::string(text) + "\" has no scheme (socket://, lpd://, usb://, file:)");
  std::string scheme;
  for (char c : text.substr(0, colon)) scheme += Lower(c);
  std::string_view rest = text.substr(colon + 1);
  // Goes before the "//" test below, because a file URI may have a single slash.
  if (scheme == "file") return ParseFile(rest, reason);
  if (scheme == "ipp" || scheme == "ipps" || scheme == "dnssd") {
    return Refuse(reason, scheme +
                              ":// is not a port of this driver: its printers take the job stream over raw TCP "
                              "(socket://HOST), LPD (lpd://HOST/QUEUE) or USB (usb://...), not over IPP");
  }
  bool known = scheme == "socket" || scheme == "lpd" || scheme == "usb";
  if (!known) {
    return Refuse(reason, "unknown scheme \"" + scheme + "\" (socket://, lpd://, usb://, file:)");
  }
  if (rest.substr(0, 2) != "//") return Refuse(reason, scheme + ": needs \"//\" after it: " + scheme + "://...");
  rest.remove_prefix(2);
  if (scheme == "socket") return ParseSocket(rest, reason);
  if (scheme == "lpd") return ParseLpd(rest, reason);
  return ParseUsb(rest, reason);
}

std::string FormatDeviceUri(const DeviceUri& uri) {
  switch (uri.scheme) {
    case Scheme::kFile:
      return "file://" + Encode(uri.path, "/!$&'()*+,;=:@");
    case Scheme::kSocket:
      return "socket://" + HostText(uri.host) + ":" + std::to_string(uri.port);
    case Scheme::kLpd:
      return "lpd://" + HostText(uri.host) + (uri.port == kLpdPort ? "" : ":" + std::to_string(uri.port)) + "/" +
             Encode(uri.queue, "!$'()*+,;=:@");
    case Scheme::kUsb: {
      std::string text = "usb://";
      // Make and model win over the numeric IDs when both are set; the serial number is added in
      // either case.
      if (!uri.usb.make.empty()) {
        text += Encode(uri.usb.make) + "/" + Encode(uri.usb.model);
      } else if (uri.usb.vendorId || uri.usb.productId) {
        char ids[16];
        // Padded to four digits because the parser takes no fewer: 416 is written "01a0".
        std::snprintf(ids, sizeof ids, "%04x:%04x", uri.usb.vendorId, uri.usb.productId);
        text += ids;
      }
      if (!uri.usb.serialNumber.empty()) text += "?serial=" + Encode(uri.usb.serialNumber);
      return text;
    }
  }
  return {};
}

}  // namespace plat
