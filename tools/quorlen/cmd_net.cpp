// quorlen net ...: the network helpers by hand: echo, hardware address of a
// host, address of a hardware address, discovery and wake-up.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <support/net.h>

#include "cli.h"

namespace {

// Runs single network helper calls from the command line and turns their return codes into printed
// lines and an exit status. The table at the end of the file binds each subcommand to one handler,
// which checks its arguments first, calls the helper, prints what came back and then ends with
// cli::kOk or a refusal. Hardware addresses travel as six raw bytes: ParseMac makes them from text
// and MacText writes them back as lower-case pairs joined by dashes, so the output has one form
// however the address was typed. The handlers share no state.
std::string MacText(const BYTE* mac) {
  // Six pairs and five dashes take 17 characters; the 18th holds the terminating zero.
  char text[18];
  std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
  return text;
}

// "00-11-22-33-44-55", "00:11:22:33:44:55" or "001122334455".
std::optional<std::vector<BYTE>> ParseMac(const std::string& text) {
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // In a 17-character text a separator may stand only at index 2, 5, 8, 11 or 14. Elsewhere it
    // falls through to the hex check and the whole text is refused.
    if ((c == '-' || c == ':') && i % 3 == 2 && text.size() == 17) continue;
    // isxdigit is undefined for negative values, which a plain char may hold, hence the cast.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += c;
  }
  // A 17-character text with a digit in a separator's place gets this far with 13 or more digits
  // and is refused here.
  if (digits.size() != 12) return std::nullopt;
  std::vector<BYTE> mac;
  // Each pair is known to be hex by now, so stoi cannot throw; "0a" gives 10.
  for (size_t i = 0; i < 12; i += 2) mac.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return mac;
}

int NetPing(const cli::Args& a) {
  if (a.positional.size() != 1) return a.Usage("one host is needed");
  int count = 4;
  if (auto c = a.Option("--count")) {
    auto n = cli::Number(*c, 1, 100);
    if (!n) return a.Usage("--count is 1 to 100");
    count = static_cast<int>(*n);
  }
  const std::string& host = a.positional[0];
  // One slot per request, because the same count is passed below as the length of this buffer.
  std::vector<NET_PING_REPLY> replies(static_cast<size_t>(count));
  int rc = NET_PingEx(host.c_str(), count, NET_PING_ANY_SOCKET, replies.data(), count);
  cli::PrintValue("host", host);
  // After any other code the slots are not read, and only the host and the result are printed.
  if (rc == NET_PING_ALL_ANSWERED || rc == NET_PING_TIMED_OUT) {
    for (int i = 0; i < count; ++i) {
      const NET_PING_REPLY& r = replies[static_cast<size_t>(i)];
      std::string line = "Request Timed Out";
      if (r.answered) {
        line = "from " + std::string(r.from) + ": bytes=" + std::to_string(r.bytes) +
               " time=" + std::to_string(r.milliseconds) + "ms TTL=" + std::to_string(r.ttl);
      }
      cli::PrintValue("reply[" + std::to_string(i) + "]", line);
    }
  }
  // The raw code is printed before the switch, so it appears for refusals too.
  cli::PrintValue("result", std::to_string(rc));
  switch (rc) {
    case NET_PING_ALL_ANSWERED: return cli::kOk;
    case NET_PING_TIMED_OUT: return cli::Refuse("at least one request timed out");
    case NET_PING_NO_SOCKET: return cli::Refuse("no ICMP socket may be opened (raw or datagram)");
    default: return cli::Refuse("host not found: " + host);
  }
}

int NetMac(const cli::Args& a) {
  if (a.positional.size() != 1) return a.Usage("one host is needed");
  BYTE mac[NET_MAC_BYTES] = {};
  if (!MISC_GetMacAddr(a.positional[0].c_str(), mac)) {
    return cli::Refuse("no hardware address for " + a.positional[0]);
  }
  cli::PrintValue("host", a.positional[0]);
  cli::PrintValue("mac", MacText(mac));
  return cli::kOk;
}

int NetIpOf(const cli::Args& a) {
  if (a.positional.size() != 1) return a.Usage("one hardware address is needed");
  auto mac = ParseMac(a.positional[0]);
  if (!mac) return a.Usage("not a hardware address: " + a.positional[0]);
  char ip[NET_IP_TEXT] = {};
  if (!MISC_GetIPbyMAC(mac->data(), ip)) return cli::Refuse("no neighbour has " + MacText(mac->data()));
  cli::PrintValue("mac", MacText(mac->data()));
  cli::PrintValue("ip", ip);
  return cli::kOk;
}

int NetDiscover(const cli::Args& a) {
  if (!a.positional.empty()) return a.Usage("no positional arguments are taken");
  NET_LISTENER listener{};
  if (auto s = a.Option("--seconds")) {
    auto n = cli::Number(*s, 1, 60);
    if (!n) return a.Usage("--seconds is 1 to 60");
    // Without --seconds the field keeps the zero it was initialised with; 5 seconds become 5000.
    listener.dwWaitMs = static_cast<DWORD>(*n) * 1000;
  }
  int rc = Broadcast(&listener);
  // Answers are printed before rc is looked at, so any that were collected show even when the
  // command refuses.
  for (int i = 0; i < listener.nAnswers; ++i) cli::PrintValue("answer", listener.answers[i]);
  cli::PrintValue("answers", std::to_string(listener.nAnswers));
  cli::PrintValue("result", std::to_string(rc));
  if (rc == 253) return cli::Refuse("this computer has no network address");
  if (rc != 0) return cli::Refuse("the discovery could not be sent");
  return cli::kOk;
}

int NetWake(const cli::Args& a) {
  auto macText = a.Option("--mac");
  auto ip = a.Option("--ip");
  // The two has_value results are equal when both options are given and when neither is, so this
  // one comparison refuses both cases.
  if (!a.positional.empty() || macText.has_value() == ip.has_value()) return a.Usage("give either --mac or --ip");
  int rc = 0;
  if (macText) {
    auto mac = ParseMac(*macText);
    if (!mac) return a.Usage("not a hardware address: " + *macText);
    rc = SendWOL(mac->data());
    cli::PrintValue("mac", MacText(mac->data()));
  } else {
    std::u16string address = cli::Wide(*ip);
    rc = SendWeakup(address.c_str());
    cli::PrintValue("ip", *ip);
  }
  cli::PrintValue("result", std::to_string(rc));
  if (rc == 253) return cli::Refuse("this computer has no network address");
  if (rc != 0) return cli::Refuse("the wake-up could not be sent");
  return cli::kOk;
}

}  // namespace

QUORLEN_COMMAND(net, {"net", "the network helpers by hand",
                      {{"ping", "HOST [--count N]", "ICMP echo; result 0, -1 timed out, -2 no socket, -3 unknown",
                        {{"count", true}}, NetPing},
                       {"mac", "HOST", "hardware address of a neighbour", {}, NetMac},
                       {"ip-of", "MAC", "the neighbour's address that has this hardware address", {}, NetIpOf},
                       {"discover", "[--seconds N]", "broadcast a discovery and list the answers", {{"seconds", true}},
                        NetDiscover},
                       {"wake", "--mac MAC | --ip ADDRESS", "Wake-on-LAN packet or the wake-up datagram",
                        {{"mac", true}, {"ip", true}}, NetWake}}});
