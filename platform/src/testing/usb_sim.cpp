// The simulated USB bus: printers that answer vendor requests with bytes a
// test gives, and remember every request they received.
#include <algorithm>

#include <plat/usb.h>

namespace plat {

// Holds the state of one simulated printer, which the bus changes and reads by location while open
// links act on it. Bus and links share one mutex and own the record jointly, so a link stays
// usable after the bus drops its own reference. Detaching clears a flag and keeps the record in
// the list; links opened before then report ERROR_DEVICE_NOT_CONNECTED. Public bus methods lock
// first and then call Find, which takes no lock itself.
struct SimulatedUsbBus::Printer {
  UsbPrinterDevice device;
  std::vector<BYTE> answer;
  DWORD outError = ERROR_SUCCESS;
  DWORD inError = ERROR_SUCCESS;
  bool attached = true;
  int opens = 0;
  std::vector<Request> requests;
  std::vector<BYTE> bulk;
  int stalls = 0;
  bool halted = false;
  int cleared = 0;
  DWORD bulkChunk = 0;
  DWORD bulkError = ERROR_SUCCESS;
  std::vector<BYTE> bulkIn;
};

namespace {

class SimulatedLink : public UsbPrinterLink {
 public:
  SimulatedLink(std::shared_ptr<std::mutex> mutex, std::shared_ptr<SimulatedUsbBus::Printer> printer)
      : mutex_(std::move(mutex)), printer_(std::move(printer)) {}

  DWORD VendorOut(BYTE request, WORD value, const BYTE* data, DWORD size) override {
    std::lock_guard lock(*mutex_);
    if (!printer_->attached) return ERROR_DEVICE_NOT_CONNECTED;
    // Recorded before the configured error is returned, so a test also sees the requests that
    // failed.
    printer_->requests.push_back({false, request, value, std::vector<BYTE>(data, data + size)});
    return printer_->outError;
  }

  DWORD VendorIn(BYTE request, WORD value, BYTE* data, DWORD size, DWORD* got) override {
    std::lock_guard lock(*mutex_);
    *got = 0;
    if (!printer_->attached) return ERROR_DEVICE_NOT_CONNECTED;
    printer_->requests.push_back({true, request, value, {}});
    if (printer_->inError != ERROR_SUCCESS) return printer_->inError;
    // The answer is not used up: each request reads it again from the start. With a 10-byte answer
    // and size 4, two requests both get bytes 0 to 3.
    DWORD n = std::min<DWORD>(size, static_cast<DWORD>(printer_->answer.size()));
    std::copy_n(printer_->answer.begin(), n, data);
    *got = n;
    return ERROR_SUCCESS;
  }

  DWORD BulkOut(const BYTE* data, DWORD size, DWORD, DWORD* sent) override {
    std::lock_guard lock(*mutex_);
    *sent = 0;
    if (!printer_->attached) return ERROR_DEVICE_NOT_CONNECTED;
    // A set bulkError comes before the stall logic, so failing writes use up no stalls.
    if (printer_->bulkError != ERROR_SUCCESS) return printer_->bulkError;
    if (printer_->halted) return kUsbStalled;
    // One stall is used up on entering the halted state; further writes then stall without
    // counting until ClearStall. With stalls at 2, a write that is cleared and retried after each
    // stall goes through on the third try.
    if (printer_->stalls > 0) {
      --printer_->stalls;
      printer_->halted = true;
      return kUsbStalled;
    }
    // A bulkChunk of 0 means no limit. With 64, a write of 100 bytes succeeds with *sent = 64, and
    // the caller has to send the other 36.
    DWORD n = printer_->bulkChunk ? std::min(size, printer_->bulkChunk) : size;
    printer_->bulk.insert(printer_->bulk.end(), data, data + n);
    *sent = n;
    return ERROR_SUCCESS;
  }

  DWORD BulkIn(BYTE* data, DWORD size, DWORD, DWORD* got) override {
    std::lock_guard lock(*mutex_);
    *got = 0;
    if (!printer_->attached) return ERROR_DEVICE_NOT_CONNECTED;
    // With nothing queued the time-out is reported at once; the time-out argument is ignored and
    // no time passes.
    if (printer_->bulkIn.empty()) return ERROR_SEM_TIMEOUT;
    DWORD n = std::min<DWORD>(size, static_cast<DWORD>(printer_->bulkIn.size()));
    std::copy_n(printer_->bulkIn.begin(), n, data);
    // Unlike the vendor answer, bulk input is consumed: the next read goes on where this one
    // ended.
    printer_->bulkIn.erase(printer_->bulkIn.begin(), printer_->bulkIn.begin() + n);
    *got = n;
    return ERROR_SUCCESS;
  }

  DWORD ClearStall() override {
    std::lock_guard lock(*mutex_);
    if (!printer_->attached) return ERROR_DEVICE_NOT_CONNECTED;
    // Counts only clears that ended a halt, so a needless ClearStall leaves the number as it was.
    if (printer_->halted) ++printer_->cleared;
    printer_->halted = false;
    return ERROR_SUCCESS;
  }

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::shared_ptr<SimulatedUsbBus::Printer> printer_;
};

}  // namespace

// The caller must hold the mutex. Detached records are skipped, so after Detach the queries below
// give empty results or 0, even though the record still exists.
std::shared_ptr<SimulatedUsbBus::Printer> SimulatedUsbBus::Find(std::string_view location) const {
  for (const auto& p : printers_) {
    if (p->attached && p->device.location == location) return p;
  }
  return nullptr;
}

void SimulatedUsbBus::Attach(const UsbPrinterDevice& device, std::vector<BYTE> answer) {
  std::lock_guard lock(*mutex_);
  // At most one attached printer per location: the old one is detached, its links go dead, and the
  // new record starts with fresh counters and no faults.
  if (auto old = Find(device.location)) old->attached = false;
  auto p = std::make_shared<Printer>();
  p->device = device;
  p->answer = std::move(answer);
  printers_.push_back(std::move(p));
}

void SimulatedUsbBus::Detach(std::string_view location) {
  std::lock_guard lock(*mutex_);
  if (auto p = Find(location)) p->attached = false;
}

void SimulatedUsbBus::SetAnswer(std::string_view location, std::vector<BYTE> answer) {
  std::lock_guard lock(*mutex_);
  if (auto p = Find(location)) p->answer = std::move(answer);
}

void SimulatedUsbBus::FailOut(std::string_view location, DWORD error) {
  std::lock_guard lock(*mutex_);
  if (auto p = Find(location)) p->outError = error;
}

void SimulatedUsbBus::FailIn(std::string_view location, DWORD error) {
  std::lock_guard lock(*mutex_);
  if (auto p = Find(location)) p->inError = error;
}

void SimulatedUsbBus::StallBulk(std::string_view location, int count) {
  std::lock_guard lock(*mutex_);
  // Replaces the remaining count instead of adding to it, and leaves a halt already in force.
  if (auto p = Find(location)) p->stalls = count;
}

void SimulatedUsbBus::SetBulkChunk(std::string_view location, DWORD chunk) {
  std::lock_guard lock(*mutex_);
  if (auto p = Find(location)) p->bulkChunk = chunk;
}

void SimulatedUsbBus::FailBulk(std::string_view location, DWORD error) {
  std::lock_guard lock(*mutex_);
  if (auto p = Find(location)) p->bulkError = error;
}

void SimulatedUsbBus::QueueBulkIn(std::string_view location, std::vector<BYTE> bytes) {
  std::lock_guard lock(*mutex_);
  // Appends, so several calls form one byte stream and a single read may span them.
  if (auto p = Find(location)) p->bulkIn.insert(p->bulkIn.end(), bytes.begin(), bytes.end());
}

std::vector<BYTE> SimulatedUsbBus::BulkData(std::string_view location) const {
  std::lock_guard lock(*mutex_);
  auto p = Find(location);
  return p ? p->bulk : std::vector<BYTE>{};
}

int SimulatedUsbBus::StallsCleared(std::string_view location) const {
  std::lock_guard lock(*mutex_);
  auto p = Find(location);
  return p ? p->cleared : 0;
}

std::vector<SimulatedUsbBus::Request> SimulatedUsbBus::Requests(std::string_view location) const {
  std::lock_guard lock(*mutex_);
  auto p = Find(location);
  return p ? p->requests : std::vector<Request>{};
}

int SimulatedUsbBus::Opens(std::string_view location) const {
  std::lock_guard lock(*mutex_);
  auto p = Find(location);
  return p ? p->opens : 0;
}

std::vector<UsbPrinterDevice> SimulatedUsbBus::Printers() {
  std::lock_guard lock(*mutex_);
  std::vector<UsbPrinterDevice> out;
  for (const auto& p : printers_) {
    if (p->attached) out.push_back(p->device);
  }
  return out;
}

std::unique_ptr<UsbPrinterLink> SimulatedUsbBus::Open(const UsbPrinterDevice& device, DWORD* error) {
  std::lock_guard lock(*mutex_);
  auto p = Find(device.location);
  // The location alone is not enough: a description listed earlier is refused when a printer with
  // other IDs or another serial number has since taken its place.
  if (!p || p->device.identity.vendorId != device.identity.vendorId ||
      p->device.identity.productId != device.identity.productId ||
      p->device.identity.serialNumber != device.identity.serialNumber) {
    *error = ERROR_DEVICE_NOT_CONNECTED;
    return nullptr;
  }
  // Only successful opens are counted.
  ++p->opens;
  *error = ERROR_SUCCESS;
  return std::make_unique<SimulatedLink>(mutex_, p);
}

}  // namespace plat
