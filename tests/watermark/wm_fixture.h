// Shared pieces of the watermark tests: a store path in the test's root,
// items, and raw access to the store file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <support/misc.h>
#include <support/watermark.h>
#include <win/strsafe.h>

namespace wmtest {

// A store file path in the shared documents folder (the file is not made).
inline std::u16string StorePath(const char16_t* name = u"wm_store.ini") {
  WCHAR dir[MAX_PATH];
  EXPECT_EQ(1, MISC_GetPathName(dir, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY));
  return std::u16string(dir) + name;
}

inline TyWM TextItem(const char16_t* name, const char16_t* text) {
  TyWM r;
  WM_SetEmptyItem(&r, WM_KIND_TEXT);
  StringCchCopyW(r.szName, WM_NAME_CHARS, name);
  StringCchCopyW(r.szString, WM_STRING_CHARS, text);
  r.dwInUse = 1;
  return r;
}

inline TyWM ImageItem(const char16_t* name, const std::u16string& picture) {
  TyWM r;
  WM_SetEmptyItem(&r, WM_KIND_IMAGE);
  StringCchCopyW(r.szName, WM_NAME_CHARS, name);
  StringCchCopyW(r.szString, WM_STRING_CHARS, picture.c_str());
  r.dwInUse = 1;
  return r;
}

// The names of the stored items of the kind, in list order.
inline std::vector<std::u16string> Names(const std::u16string& store, int kind) {
  TyWM list[WM_TEXT_SLOTS];
  WM_SetEmptyItem(&list[0], kind);
  DWORD count = 0;
  DWORD slots = kind == WM_KIND_TEXT ? WM_TEXT_SLOTS : WM_IMAGE_SLOTS;
  EXPECT_GE(WM_ReadWaterMark_New(kind, list, slots, &count, u"P", 600, 0, nullptr, store.c_str()), 1);
  std::vector<std::u16string> names;
  for (DWORD i = 1; i < count; ++i) {
    EXPECT_EQ(1u, list[i].dwInUse);
    names.emplace_back(list[i].szName);
  }
  return names;
}

// A file of any bytes at a native path.
inline void WriteBytes(const std::u16string& path, const std::string& bytes) {
  std::ofstream f(plat::ToUtf8(path), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::u16string& path) {
  std::ifstream f(plat::ToUtf8(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A small picture file that exists (the store only checks that it opens).
inline std::u16string MakePicture(const char16_t* name = u"logo.bmp") {
  std::u16string path = StorePath(name);
  // A real 2 x 2 picture (24 bits, rows of 8 bytes): the command checks it.
  auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  std::string bmp = "BM" + le32(70) + le32(0) + le32(54) + le32(40) + le32(2) + le32(2) +
                    std::string("\x01\x00\x18\x00", 4) + le32(0) + le32(16) + le32(2835) + le32(2835) + le32(0) +
                    le32(0) + std::string(16, '\x80');
  WriteBytes(path, bmp);
  return path;
}

inline std::u16string Value(const std::u16string& file, const char16_t* section, const char16_t* key) {
  std::vector<WCHAR> buf(8192);
  GetPrivateProfileStringW(section, key, u"", buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
  return buf.data();
}

}  // namespace wmtest
