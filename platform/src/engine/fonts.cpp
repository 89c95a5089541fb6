// Faces found with fontconfig (its own configuration, substitutions and
// fallback); no other file of the project asks fontconfig for a face.
#include <plat/fonts.h>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace plat {
namespace {

// Answers font questions by building a fontconfig pattern, running a match or a listing on it, and
// copying the results out before the pattern is freed. FindFont and FindFontFamilyFor go through
// Match, which settles for the nearest face. FontFamilyLanguages lists the faces that carry the
// family name instead, so an unknown family finds nothing. Patterns free themselves through
// unique_ptr, while character sets, object sets and font sets are destroyed by hand.
struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

const FcChar8* Fc(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

// The value still belongs to the pattern, so it is copied; a missing property comes back as an
// empty string.
std::string StringOf(FcPattern* p, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(p, object, 0, &value) != FcResultMatch || !value) return "";
  return reinterpret_cast<const char*>(value);
}

// fontconfig's best face for the pattern, after its substitutions.
Pattern Match(FcPattern* pattern) {
  // Both substitutions must precede FcFontMatch: the first applies the configuration's rules, the
  // second fills in properties still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  return Pattern(FcFontMatch(nullptr, pattern, &result));
}

}  // namespace

bool FindFont(const std::string& family, bool bold, bool italic, FontFace* out) {
  Pattern pattern(FcPatternCreate());
  if (!pattern) return false;
  FcPatternAddString(pattern.get(), FC_FAMILY, Fc(family.empty() ? "sans-serif" : family));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  Pattern match = Match(pattern.get());
  if (!match) return false;
  FontFace face;
  face.file = StringOf(match.get(), FC_FILE);
  if (face.file.empty()) return false;
  face.family = StringOf(match.get(), FC_FAMILY);
  // These defaults stand when the matched face does not state the property.
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &face.index);
  FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
  // Style is read from the face found, not from the request: demibold and heavier count as bold,
  // oblique as italic.
  face.bold = weight >= FC_WEIGHT_DEMIBOLD;
  face.italic = slant != FC_SLANT_ROMAN;
  *out = std::move(face);
  return true;
}

std::string FindFontFamilyFor(char32_t c, const std::string& like) {
  Pattern pattern(FcNameParse(Fc(like)));
  if (!pattern) return "";
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, c);
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted);
  // The pattern keeps its own reference to the set, so this one can go.
  FcCharSetDestroy(wanted);
  Pattern match = Match(pattern.get());
  // The nearest face may still lack it: fontconfig answers a face always.
  FcCharSet* has = nullptr;
  if (!match || FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c)) {
    return "";
  }
  return StringOf(match.get(), FC_FAMILY);
}

bool FontFamilyLanguages(const std::string& family, const std::vector<std::string>& languages,
                         std::vector<bool>* covered) {
  // Sized before any return, so the flags match languages by index even on failure.
  covered->assign(languages.size(), false);
  if (family.empty() || !FcInit()) return false;
  Pattern pattern(FcPatternCreate());
  if (!pattern) return false;
  FcPatternAddString(pattern.get(), FC_FAMILY, Fc(family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_LANG, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern.get(), objects);
  FcObjectSetDestroy(objects);
  bool found = set && set->nfont > 0;
  for (int i = 0; found && i < set->nfont; ++i) {
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(set->fonts[i], FC_LANG, 0, &langs) != FcResultMatch || !langs) continue;
    for (size_t k = 0; k < languages.size(); ++k) {
      // Only an exact answer counts, not the same language for another territory. Flags add up
      // over the family's faces.
      if (FcLangSetHasLang(langs, Fc(languages[k])) == FcLangEqual) (*covered)[k] = true;
    }
  }
  if (set) FcFontSetDestroy(set);
  return found;
}

}  // namespace plat
