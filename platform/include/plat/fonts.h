// Finding the system's fonts: the one place that asks fontconfig which face
// a name, a style or a character comes to. The engine opens the face's file
// with FreeType; the memory device contexts and the document readers hand
// the family to Pango; the print host asks for a face that has a character
// the text's face lacks.
#pragma once

#include <string>
#include <vector>

namespace plat {

struct FontFace {
  std::string family;  // as fontconfig names it
  std::string file;    // the face's file
  int index = 0;       // the face within the file
  bool bold = false;   // the face's own weight is bold (demibold or more)
  bool italic = false; // the face is italic or oblique
};

// The scalable face nearest to a family name (empty: sans-serif) in the
// weight and slant asked, with fontconfig's substitutions and its fallback
// for a name no face has. False when fontconfig offers none.
bool FindFont(const std::string& family, bool bold, bool italic, FontFace* out);

// The family of the face nearest to `like` (a family or generic name such
// as "monospace") that has character c; empty when no installed face has it.
std::string FindFontFamilyFor(char32_t c, const std::string& like);

// Which of the languages (fontconfig's tags: "en", "zh-cn", ...) the
// installed faces of the family, named exactly (no fallback), cover
// together: one answer a language. False when no face has the family.
bool FontFamilyLanguages(const std::string& family, const std::vector<std::string>& languages,
                         std::vector<bool>* covered);

}  // namespace plat
