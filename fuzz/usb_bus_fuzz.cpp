// Any bytes as frames on the simulated USB bus, which come from another
// process. After the first byte, the rest is read by the platform's frame
// reader from a socket: every frame it gives must be the bytes that were
// sent, and it must stop only where no whole frame is left. The virtual USB
// printer then answers them: the first byte's low bit picks whether the raw
// bytes reach one connection in chunks (byte >> 1, plus 1, bytes each) or
// the frames read go in turn to two connections that compete for the claim.
// Every answer must be of its request's kind and stay inside what was asked.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <plat/state.h>
#include <plat/usb_bus.h>
#include <vprinter/vprinter.h>

#include "scratch_root.h"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;  // fits a socket's buffer at once

void Check(bool ok) {
  if (!ok) std::abort();
}

// The frames the platform reads from the bytes, checked against them.
std::vector<plat::UsbBusFrame> ReadFrames(const std::uint8_t* data, std::size_t size) {
  std::vector<plat::UsbBusFrame> frames;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return frames;
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t n = send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  shutdown(fds[1], SHUT_WR);
  std::size_t at = 0;
  plat::UsbBusFrame f;
  while (plat::ReadUsbBusFrame(fds[0], &f, 0)) {
    Check(size - at >= 5 + f.payload.size());
    Check(static_cast<std::uint8_t>(f.op) == data[at] && f.payload.size() <= plat::kUsbBusMaxPayload);
    Check(plat::GetU32(data + at + 1) == f.payload.size());
    Check(std::equal(f.payload.begin(), f.payload.end(), data + at + 5));
    at += 5 + f.payload.size();
    frames.push_back(std::move(f));
    f = {};
  }
  // Nothing whole was left behind.
  std::size_t left = sent - at;
  Check(left < 5 || plat::GetU32(data + at + 1) > plat::kUsbBusMaxPayload ||
        left - 5 < plat::GetU32(data + at + 1));
  close(fds[0]);
  close(fds[1]);
  return frames;
}

// An answer fits the protocol, and the request when it is known.
void CheckAnswer(const plat::UsbBusFrame& a, const plat::UsbBusFrame* request) {
  Check(a.payload.size() <= plat::kUsbBusMaxPayload);
  switch (a.op) {
    case 'A': Check(a.payload.size() == 8); break;
    case 'D': Check(a.payload.size() >= 4); break;
    case 'I': Check(a.payload.size() >= 4); break;
    case 'T': break;
    default: Check(false);
  }
  if (!request) return;
  const auto& p = request->payload;
  switch (request->op) {
    case 'I': Check(a.op == 'I'); break;
    case 'Q': Check(a.op == 'T'); break;
    case 'R':
    case 'v': {
      Check(a.op == 'D' || (a.op == 'A' && plat::GetU32(a.payload.data()) != 0));  // data, or refused
      std::size_t at = request->op == 'R' ? 0 : 3;
      std::uint32_t want = p.size() >= at + 4 ? plat::GetU32(p.data() + at) : 0;
      if (a.op == 'D') Check(a.payload.size() - 4 <= want);
      break;
    }
    default: {
      Check(a.op == 'A');
      std::uint32_t taken = plat::GetU32(a.payload.data() + 4);
      Check(taken <= p.size());
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  fuzzroot::UseScratchRoot();
  std::vector<plat::UsbBusFrame> frames = ReadFrames(data + 1, size - 1);

  static const vprinter::ServeOptions* options = [] {
    auto* o = new vprinter::ServeOptions;
    std::string error;
    auto config = vprinter::ConfigForModel("ql2200dn", &error);
    if (!config) std::abort();
    o->config = *config;
    // Small limits keep each input fast; the checks are the same.
    o->config.decode.maxWidth = 4096;
    o->config.decode.maxHeight = 4096;
    o->config.decode.maxImageBytes = 1u << 20;
    o->config.decode.maxDataBytes = 1u << 20;
    o->outputDir = plat::StateRoot() + "usb-bus-pages/";
    o->usb = true;
    return o;
  }();
  std::error_code ec;
  std::filesystem::remove_all(options->outputDir, ec);
  std::filesystem::create_directories(options->outputDir, ec);

  vprinter::UsbFrameServer printer(*options);
  std::vector<plat::UsbBusFrame> answers;
  if (data[0] & 1) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(frames[i].op)};
      plat::PutU32(&bytes, static_cast<std::uint32_t>(frames[i].payload.size()));
      bytes.insert(bytes.end(), frames[i].payload.begin(), frames[i].payload.end());
      answers.clear();
      Check(printer.Received(i % 2, bytes.data(), bytes.size(), &answers));
      Check(answers.size() == 1);
      CheckAnswer(answers[0], &frames[i]);
    }
  } else {
    std::size_t chunk = (data[0] >> 1) + 1;
    for (std::size_t at = 1; at < size; at += chunk) {
      std::size_t n = std::min(chunk, size - at);
      if (!printer.Received(0, data + at, n, &answers)) break;
    }
    for (const auto& a : answers) CheckAnswer(a, nullptr);
  }
  printer.Close(0);
  printer.Close(1);
  return 0;
}
