// Shared only by the decoder's files: the page data decoder and small byte
// helpers.
#pragma once

#include <cstdint>
#include <string>

#include <streamdecode/streamdecode.h>

namespace streamdecode {

// printf into a string for findings and descriptions (cut at 511 bytes).
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Adds a finding to a page (and passes it to the callback).
using AddFinding = void (*)(void* context, Page& page, int code, std::string text);

// Decodes the page data of one complete record (the bytes after the page
// header): decryption, blank page, JBIG or raw image, check value, two-bit
// form, black dots. Fills page.image, page.decoded and the page's findings.
void DecodePageData(const Config& config, const Job& job, Page& page, const std::uint8_t* data, std::size_t size,
                    AddFinding add, void* context);

}  // namespace streamdecode
