// Conversions between the driver's wide texts and the system's native ones:
// UTF-16 <-> UTF-8 for paths and texts. (The ANSI code page calls are in
// win/winnls.h.)
#pragma once

#include <string>
#include <string_view>

#include <win/windef.h>

namespace plat {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);
// Code points that are no characters (surrogates, above U+10FFFF) become U+FFFD.
std::u16string FromUtf32(std::u32string_view s);
inline std::string ToUtf8(LPCWSTR s) { return s ? ToUtf8(std::u16string_view(s)) : std::string(); }

}  // namespace plat
