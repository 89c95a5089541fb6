// Job options as Linux users give them (-o NAME=VALUE, the CUPS/IPP names),
// mapped onto fields of the settings record, and the few that the host
// itself acts on (which pages to print).
//
// Every option is one row of JobOptions(): its names, the IPP attribute a
// print server takes it as, its values, the record fields it sets, its help
// line and the printer capability that narrows it. Parsing, `quorlen
// printer options` and `quorlen print --help` are read from that table (the
// README keeps a copy of the help's list, which a test compares); a print
// server finds a job attribute's row by its IPP name. A new option is a new
// row.
#pragma once

#include <span>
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

// The capability of a printer that narrows an option's values (its choices
// in `printer options`, and what it refuses with the printer known).
enum class Limit {
  kNone,
  kMedia,       // the papers of the model, custom-size limits, papers turned by hand
  kTwoSided,    // two-sided by the printer (duplex) or by hand (manualDuplex)
  kSources,     // the trays of the model
  kMediaTypes,  // the media types of the model
  kWatermarks,  // the printer's watermark store
  kStoredJobs,  // the printer holds stored and secure jobs (storedJobs)
};

// A settings record and the printer it is for.
struct RecordView {
  const BYTE* record;
  size_t size;
  const PrinterCapabilities* caps;  // null: any printer of the family

  // The record's number field (0 when the record is too short for it).
  long Number(const char* field) const;
};

// One -o NAME=VALUE being mapped, with the record as it is now and what
// the mapper writes.
struct OptionRequest : RecordView {
  std::string name;  // as given, lower case: refusals name it so
  std::string_view value;
  Assignments* out;
  HostOptions* host;
  std::string* reason;

  void Set(const char* field, long v) const { out->emplace_back(field, std::to_string(v)); }
  // "-o NAME=VALUE is not possible; NAME takes ALLOWED" (a PIN's VALUE
  // shown as "(hidden)"); returns false.
  bool Refuse(std::string_view allowed) const;
};

struct JobOption {
  std::string_view name;     // as -o takes it, and as help and `printer options` show it
  std::string_view aliases;  // other names -o takes (lp's and PPD's), space-separated
  // The IPP job attribute a print server takes it as (its values are the
  // same); "" when IPP names none, and a server takes the -o name, as CUPS does.
  std::string_view ipp;
  // The values without a printer, as help lists them: ", "-separated
  // items, each a value, a range LO..HI, or a few words describing a text.
  std::string_view values;
  // The settings-record fields its values may set (space-separated); ""
  // when the host alone acts on it.
  std::string_view fields;
  std::string_view help;  // what it does, a few words
  Limit limit;
  // The choices of one printer; null when the printer does not change them.
  std::string (*printerChoices)(const PrinterCapabilities& caps);
  // Maps the request onto assignments and host options, or refuses it.
  bool (*map)(const OptionRequest& request);
  // Its value in a record, as -o would give it.
  std::string (*current)(const RecordView& record);
};

// The table, in the order help lists it.
std::span<const JobOption> JobOptions();

// The row of an option by its name, an alias or its IPP name (any case);
// null when there is none.
const JobOption* FindJobOption(std::string_view name);

// The names in a space-separated column (aliases, fields).
std::vector<std::string_view> Words(std::string_view column);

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
