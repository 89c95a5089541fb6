// The model files compiled in: id (file name without ".model") and text.
#pragma once

namespace models {

struct EmbeddedModel {
  const char* id;
  const char* text;
};

// Ended by an entry with a null id.
extern const EmbeddedModel kEmbeddedModels[];

}  // namespace models
