// quorlen server: the printer application, every printer of the store over
// IPP Everywhere, in the foreground until SIGTERM or SIGINT.
#include <server/server.h>

#include "cli.h"

namespace {

int CmdServer(const cli::Args& args) {
  if (!args.positional.empty()) return args.Usage("no arguments are taken");
  server::Options options;
  options.listen = args.All("--listen");
  options.dnssd = !args.Flag("--no-dnssd");
  options.logFile = args.Option("--log").value_or("-");
  options.logLevel = args.Option("--log-level").value_or("warn");
  std::string reason;
  if (!server::Run(options, &reason)) return cli::Refuse(reason);
  return cli::kOk;
}

}  // namespace

QUORLEN_COMMAND(server, {"server", "the printer application: every printer over IPP Everywhere",
                         {{nullptr, "[--listen ADDR:PORT]... [--no-dnssd] [--log FILE] [--log-level LEVEL]",
                           "offer the store's printers at ipp://ADDR:PORT/ipp/print/NAME (default localhost:8631) "
                           "until SIGTERM or SIGINT; DNS-SD through Avahi unless --no-dnssd; the log on standard "
                           "error or FILE, at debug, info, warn (default), error or fatal",
                           {{"listen", true}, {"no-dnssd", false}, {"log", true}, {"log-level", true}},
                           CmdServer}}});
