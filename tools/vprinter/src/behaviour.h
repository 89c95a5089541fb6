// What the virtual printer does whatever reaches it (loopback TCP, a FIFO,
// the simulated USB bus): its state, the paper its trays hold, the script
// of state changes and the time each page takes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <streamdecode/streamdecode.h>
#include <vprinter/vprinter.h>

namespace vprinter {

class PrinterBehaviour {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PrinterBehaviour(const ServeOptions& o)
      : o_(o), trayPaper_(LoadedPaper(o.config)), done_(o.script.size(), false) {}

  // A page came off the decoder: the trays hold its paper from now on, the
  // script runs, and the page takes the state's delay to print.
  void PagePrinted(const streamdecode::Page& page) {
    ++pages_;
    if (page.paper) trayPaper_ = page.paper;
    RunScript();
    if (state_.delayMs > 0) pageDone_ = Clock::now() + std::chrono::milliseconds(state_.delayMs);
  }

  // The decoder holds while the state does or a page is still printing.
  bool ShouldHold() const { return Holds(state_) || Clock::now() < pageDone_; }

  // The reply to a status or capability request; none while offline.
  std::vector<std::uint8_t> Reply(streamdecode::Request request) const {
    if (state_.condition == Condition::kOffline) return {};
    return request == streamdecode::Request::kStatus ? StatusReply(state_, o_.config, trayPaper_)
                                                     : CapabilityReply(o_.config);
  }

  // Applies the script's steps whose page or time has come.
  void RunScript() {
    double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    for (std::size_t i = 0; i < o_.script.size(); ++i) {
      if (done_[i]) continue;
      const auto& s = o_.script[i];
      if ((s.byPage && pages_ >= s.page) || (!s.byPage && elapsed >= s.seconds)) {
        done_[i] = true;
        ApplyStateWords(&state_, s.words, nullptr);
      }
    }
  }

  // A person's state words; false with the first unknown one in *bad.
  bool Apply(const std::vector<std::string>& words, std::string* bad) { return ApplyStateWords(&state_, words, bad); }

  const PrinterState& state() const { return state_; }
  int pages() const { return pages_; }

 private:
  const ServeOptions& o_;
  PrinterState state_;
  int trayPaper_;
  std::vector<bool> done_;
  Clock::time_point started_ = Clock::now();
  Clock::time_point pageDone_{};
  int pages_ = 0;
};

}  // namespace vprinter
