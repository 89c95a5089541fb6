// quorlen virtual-printer: a printer of the family on loopback (or a FIFO)
// that prints each job as PNG pages, and the state word sender that scripts
// a running one.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <plat/state.h>
#include <vprinter/vprinter.h>

#include "cli.h"

namespace {

// Runs a virtual printer until it ends or is stopped, or sends state words to one that is already
// running. CmdServe is the only entry: a leading "state" argument diverts to CmdState, otherwise
// the options are gathered and checked in a ServeOptions and handed to vprinter::Serve. That
// structure carries a pointer to g_stop, which the signal handler sets, and one of two callbacks
// that print the addresses in use.
std::atomic<bool> g_stop{false};

// A signal can interrupt the program anywhere, so the handler only sets the flag and does no
// output or cleanup.
void OnSignal(int) { g_stop = true; }

void Ready(void*, const std::string& jobs, const std::string& control) {
  cli::PrintValue("listening", jobs);
  cli::PrintValue("control", control);
  // Output to a pipe is buffered in blocks; without the flush a script waiting for the address
  // would not see it while the printer runs.
  std::fflush(stdout);
}

// Has the same signature as Ready, so that CmdServe can store either one in the same field.
void ReadyUsb(void*, const std::string& uri, const std::string& socket) {
  cli::PrintValue("device-uri", uri);
  cli::PrintValue("bus-socket", socket);
  std::fflush(stdout);
}

int CmdState(const cli::Args& args) {
  // The word "state" is itself positional 0, so the target is number 1 and the state words start
  // at 2. Giving no words is allowed.
  if (args.positional.size() < 2) return args.Usage("state needs the printer's ADDR:PORT or usb:// URI");
  std::vector<std::string> words(args.positional.begin() + 2, args.positional.end());
  vprinter::PrinterState probe;
  std::string bad, error;
  // The words are tried on a scratch state first, so one misspelled word is refused before
  // anything is sent to the running printer.
  if (!vprinter::ApplyStateWords(&probe, words, &bad)) return args.Usage("unknown state \"" + bad + "\"");
  const std::string& target = args.positional[1];
  // rfind with position 0 is a prefix test: it cannot match further along the string.
  auto reply = target.rfind("usb://", 0) == 0 ? vprinter::ControlUsb(target, words, &error)
                                              : vprinter::Control(target, words, &error);
  if (!reply) return cli::Refuse(error);
  std::fputs(reply->c_str(), stdout);
  // An answer can arrive and still report an error, so the exit code is taken from its first
  // characters.
  return reply->rfind("error = ", 0) == 0 ? cli::kRefused : cli::kOk;
}

int CmdServe(const cli::Args& args) {
  if (!args.positional.empty() && args.positional[0] == "state") return CmdState(args);
  if (!args.positional.empty()) return args.Usage("unexpected \"" + args.positional[0] + "\"");
  vprinter::ServeOptions o;
  o.listen = args.Option("--listen").value_or("127.0.0.1:9100");
  o.outputDir = args.Option("--output").value_or(plat::StateRoot() + "virtual-printer");
  std::string error;
  auto config = vprinter::ConfigForModel(args.Option("--model").value_or("ql2200dn"), &error);
  if (!config) return cli::Refuse(error);
  o.config = *config;
  if (auto script = args.Option("--script")) {
    std::ifstream f(*script);
    if (!f) return cli::Refuse("\"" + *script + "\" cannot be read");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto steps = vprinter::ParseScript(text, &error);
    if (!steps) return cli::Refuse(*script + ": " + error);
    o.script = *steps;
  }
  o.snmp = args.Flag("--snmp");
  o.layout.sheets = args.Flag("--sheets");
  o.layout.margins = args.Flag("--margins");
  if (auto jobs = args.Option("--jobs")) {
    auto n = cli::Number(*jobs, 1, 1000000);
    if (!n) return args.Usage("--jobs takes a number from 1");
    o.maxJobs = static_cast<int>(*n);
  }
  o.usb = args.Flag("--usb");
  if (auto serial = args.Option("--serial")) {
    if (!o.usb) return args.Usage("--serial goes with --usb");
    o.usbSerial = *serial;
  }
  if (o.usb && args.Option("--listen")) return args.Usage("--listen and --usb exclude each other");
  if (o.usb && o.snmp) return args.Usage("--snmp and --usb exclude each other");
  if (!o.usb && o.listen.rfind("file://", 0) != 0) {
    std::string host;
    int port = 0;
    if (!vprinter::ParseLoopback(o.listen, &host, &port, &error)) return cli::Refuse(error);
  }
  cli::PrintValue("model", o.config.model);
  cli::PrintValue("output", o.outputDir);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  o.stop = &g_stop;
  o.ready = o.usb ? &ReadyUsb : &Ready;
  std::string why = vprinter::Serve(o);
  if (!why.empty()) return cli::Refuse(why);
  return cli::kOk;
}

}  // namespace

QUORLEN_COMMAND(virtual_printer,
                {"virtual-printer", "a printer on loopback that prints jobs as PNG pages",
                 {{nullptr,
                   "[--listen ADDR:PORT|file:///FIFO | --usb [--serial S]] [--output DIR] [--model MODEL] [--script FILE] "
                   "[--jobs N] [--snmp] [--sheets] [--margins]\n"
                   "       quorlen virtual-printer state ADDR:PORT|usb://...?serial=S [ready|printing|paper-out|"
                   "paper-jam|cover-open|offline|toner-low|toner-ok|delay=MS ...]",
                   "print jobs from loopback (default 127.0.0.1:9100, the next free port when taken), a FIFO or, "
                   "with --usb, as a USB printer of the model on the state root's simulated bus (its device URI is "
                   "printed) into DIR (--snmp: also the SNMP capability answer, as root; --sheets: one PNG per "
                   "sheet, a two-sided one's sides next to each other; --margins: each side on its whole paper, "
                   "the unprintable margin dotted); 'state' sets or shows a running printer's state",
                   {{"listen", true}, {"output", true}, {"model", true}, {"script", true}, {"jobs", true}, {"snmp", false},
                    {"usb", false}, {"serial", true}, {"sheets", false}, {"margins", false}},
                   CmdServe}}});
