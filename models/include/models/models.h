// Printer models: the values a model stores under the driver settings key
// when a printer of it is installed. Models are compiled in from
// models/*.model (see models/README.md for the format); a file of the same
// format can be named by its path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <win/windef.h>

namespace models {

inline constexpr const char* kDefaultModel = "ql2200dn";

struct Value {
  std::u16string name;
  DWORD type = 0;  // REG_DWORD or REG_SZ
  DWORD number = 0;
  std::u16string text;
};

struct Model {
  std::string id;
  std::u16string driver;
  std::string description;
  std::u16string monitor;     // the language monitor the driver names; empty: none
  std::string monitorLibrary; // its library file
  std::vector<Value> values;
};

// Parses a model text; nothing, with the line and the reason in error, when
// a line is not understood or the driver name is missing.
std::optional<Model> Parse(std::string_view id, std::string_view text, std::string* error);
// The ids of the compiled-in models, sorted.
std::vector<std::string> List();
// A compiled-in model by id, or a model file when the argument contains '/'
// or ends in ".model".
std::optional<Model> Find(const std::string& idOrPath, std::string* error);
// Stores the model's values under software\Quorlen\Printer\<driver> of the
// local machine, and registers the driver's language monitor with the
// spooler; false with the reason in error.
bool InstallDriverSettings(const Model& model, std::string* error);

}  // namespace models
