// Job options as Linux users give them (-o NAME=VALUE, the CUPS/IPP names),
// mapped onto fields of the settings record, and the few that the host
// itself acts on (which pages to print).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <printdoc/capabilities.h>
#include <printdoc/document.h>
#include <win/windef.h>

namespace printdoc {

// FIELD=VALUE assignments of the settings record (DM_SetField names).
using Assignments = std::vector<std::pair<std::string, std::string>>;

// What the host does itself.
struct HostOptions {
  enum PageSet { kAll, kOdd, kEven } pageSet = kAll;
  Scaling scaling = Scaling::kAuto;  // print-scaling, fit-to-page
  // orientation-requested: 0 when not given (each page prints in the
  // orientation of its own shape), else the record's 1 portrait, 2 landscape.
  int orientation = 0;
  // sides: the edge of the sheet that binds, as IPP means it.
  enum Binding { kNoBinding, kLongEdge, kShortEdge } binding = kNoBinding;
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

// The driver's two-sided modes turn the sheet as a reader holding it
// upright sees it (171: over its side edge, like a book; 172: over its top
// edge, like a calendar), so which one binds on the sheet's long edge
// depends on how the sheet is read: the page orientation, the number-up
// and the paper's shape. Sets the record's mode for the binding the host
// options ask for, from the record's orientation, number-up and paper; a
// record that is not printed two-sided by the duplex unit (one-sided,
// manual, booklet) is left as it is.
void ResolveBinding(const HostOptions& host, BYTE* record, size_t size);

// Every option with its choices (the printer's, when given) and its value
// in the record (empty without one).
struct OptionInfo {
  std::string name, choices, value;
};
std::vector<OptionInfo> JobOptionTable(const PrinterCapabilities* caps = nullptr, const BYTE* record = nullptr,
                                       size_t size = 0);

}  // namespace printdoc
