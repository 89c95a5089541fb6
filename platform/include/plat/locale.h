// The user's measurement system, as Linux records it: the paper size of the
// LC_PAPER category (letter-sized means the U.S. system).
#pragma once

namespace plat {

inline constexpr int kMeasureMetric = 0;
inline constexpr int kMeasureUS = 1;
inline constexpr int kMeasureUnknown = -1;

// The locale named by LC_ALL, LC_PAPER or LANG (the first set). When that
// locale is installed its paper size decides; when it is not, its territory
// does (the territories whose locales use letter paper). Unknown when no
// locale is named or it is C/POSIX.
int UserMeasureSystem();

}  // namespace plat
