// Job options as Linux users give them (-o NAME=VALUE, the CUPS/IPP names),
// mapped onto fields of the settings record, and the few that the host
// itself acts on (which pages to print).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <printdoc/capabilities.h>
#include <win/windef.h>

namespace printdoc {

// FIELD=VALUE assignments of the settings record (DM_SetField names).
using Assignments = std::vector<std::pair<std::string, std::string>>;

// What the host does itself.
struct HostOptions {
  enum PageSet { kAll, kOdd, kEven } pageSet = kAll;
};

// The assignments one option stands for, given the record as it is now (a
// scaling option names the record's paper). With the printer's
// capabilities, only what that printer can do is taken. False with a
// sentence naming the option and its allowed values when the option or
// value is refused.
bool MapJobOption(std::string_view name, std::string_view value, const BYTE* record, size_t size,
                  Assignments* out, HostOptions* host, std::string* reason,
                  const PrinterCapabilities* caps = nullptr);

// Applies "NAME=VALUE" (or a bare "NAME", meaning true) to the record.
bool ApplyJobOption(std::string_view option, BYTE* record, size_t size, HostOptions* host, std::string* reason,
                    const PrinterCapabilities* caps = nullptr);

// Every option with its choices (the printer's, when given) and its value
// in the record (empty without one).
struct OptionInfo {
  std::string name, choices, value;
};
std::vector<OptionInfo> JobOptionTable(const PrinterCapabilities* caps = nullptr, const BYTE* record = nullptr,
                                       size_t size = 0);

}  // namespace printdoc
