// The user's measurement system, as Linux records it: the system's paper
// setting (libpaper's PAPERSIZE, PAPERCONF, /etc/papersize), else the paper
// size of the LC_PAPER category (letter-sized means the U.S. system).
#pragma once

#include <string>

namespace plat {

inline constexpr int kMeasureMetric = 0;
inline constexpr int kMeasureUS = 1;
inline constexpr int kMeasureUnknown = -1;

// The paper named by the system's paper setting, as libpaper finds it: the
// PAPERSIZE variable, else the first word of the file named by PAPERCONF
// (else of /etc/papersize); lines starting with '#' are comments. Lower
// case; empty when none is set.
std::string SystemPaperName();

// The measurement system of a paper name: U.S. for the letter family
// (letter, legal, executive, ledger, tabloid, ...), metric for the ISO and
// JIS sizes (a4, b5, c5, dl, ...), unknown for other names.
int PaperMeasureSystem(const std::string& paper);

// The system's paper setting when it names a known paper; otherwise the
// locale named by LC_ALL, LC_PAPER or LANG (the first set): when that locale
// is installed its paper size decides; when it is not, its territory does
// (the territories whose locales use letter paper). Unknown when neither
// says (no paper setting, no locale or C/POSIX).
int UserMeasureSystem();

}  // namespace plat
