// Profile (INI) files with the system's semantics. A file starting with
// FF FE is UTF-16LE, one starting with EF BB BF is UTF-8, any other is in the
// ANSI code page; a write keeps the file's encoding (a new file is ANSI).
//
// Writers lock the file's folder (flock on the directory), read the file and
// change it; readers share that lock, so readers in any process see either
// the old or the new file and no write is lost between two processes. A file
// that fits one page is rewritten in place: the kernel copies one page in
// one step, and nothing is flushed to disk, which matters for the files that
// are rewritten at every status change. Larger files, and new ones, are
// written beside and renamed over, so a write cut short by a killed process
// never leaves half a file.
#include <win/winbase.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/profile.h>
#include <plat/state.h>
#include <win/strsafe.h>
#include <win/winnls.h>

#include "internal.h"

namespace {

enum class Encoding { Ansi, Utf16, Utf8 };

struct IniText {
  Encoding encoding = Encoding::Ansi;
  std::vector<std::u16string> lines;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  return lstrcmpiW(std::u16string(a).c_str(), std::u16string(b).c_str()) == 0;
}

// "[name]" gives name; nothing for other lines.
std::optional<std::u16string_view> SectionName(std::u16string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != u'[') return std::nullopt;
  size_t end = line.find(u']');
  return Trim(line.substr(1, end == std::u16string_view::npos ? line.size() - 1 : end - 1));
}

bool IsComment(std::u16string_view line) {
  line = Trim(line);
  return line.empty() || line.front() == u';';
}

std::u16string_view KeyOf(std::u16string_view line) {
  size_t eq = line.find(u'=');
  return Trim(eq == std::u16string_view::npos ? line : line.substr(0, eq));
}

std::u16string_view ValueOf(std::u16string_view line) {
  size_t eq = line.find(u'=');
  if (eq == std::u16string_view::npos) return {};
  std::u16string_view v = Trim(line.substr(eq + 1));
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

// A file read, or why not: a missing file is ERROR_FILE_NOT_FOUND (or
// ERROR_PATH_NOT_FOUND), one that exists but cannot be read any other code.
struct Loaded {
  std::optional<IniText> ini;
  DWORD error = ERROR_SUCCESS;
  size_t bytes = 0;  // the file's size
  bool Unreadable() const {
    return !ini && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
};

Loaded Load(const std::string& path) {
  Loaded out;
  int fault = plat::ReadFault(path);
  if (fault && access(path.c_str(), F_OK) != 0) fault = 0;  // missing stays missing
  int fd = fault ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.error = plat::ErrorFromErrno(fault ? fault : errno);
    return out;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A folder in the file's place lands here (EISDIR), as does a failing disk.
      out.error = plat::ErrorFromErrno(errno);
      close(fd);
      return out;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  out.bytes = bytes.size();

  IniText ini;
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    ini.encoding = Encoding::Utf16;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    ini.encoding = Encoding::Utf8;
    text = plat::FromUtf8(std::string_view(bytes).substr(3));
  } else if (!bytes.empty()) {
    text.resize(bytes.size());
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                        static_cast<int>(text.size()));
  }
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
      if (i < text.size() || start < i) ini.lines.emplace_back(text, start, i - start);
      if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  out.ini = std::move(ini);
  return out;
}

std::string Serialize(const IniText& ini) {
  std::u16string text;
  for (const auto& l : ini.lines) {
    text += l;
    text += u"\r\n";
  }
  std::string bytes;
  switch (ini.encoding) {
    case Encoding::Utf16:
      bytes = "\xFF\xFE";
      for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
      }
      break;
    case Encoding::Utf8:
      bytes = "\xEF\xBB\xBF" + plat::ToUtf8(text);
      break;
    case Encoding::Ansi:
      if (!text.empty()) {
        bytes.resize(text.size());
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                            static_cast<int>(text.size()), bytes.data(),
                            static_cast<int>(bytes.size()), nullptr, nullptr);
      }
      break;
  }
  return bytes;
}

// Index range [first, last) of the lines of the first section of that name,
// the header excluded; nothing when the section is missing.
std::optional<std::pair<size_t, size_t>> FindSection(const IniText& ini, std::u16string_view name) {
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    auto s = SectionName(ini.lines[i]);
    if (!s || !EqualNoCase(*s, name)) continue;
    size_t j = i + 1;
    while (j < ini.lines.size() && !SectionName(ini.lines[j])) ++j;
    return std::make_pair(i + 1, j);
  }
  return std::nullopt;
}

constexpr size_t kNoLine = static_cast<size_t>(-1);

// The line of the key in the section, or kNoLine.
size_t FindKey(const IniText& ini, const std::optional<std::pair<size_t, size_t>>& range,
               std::u16string_view key) {
  if (!range) return kNoLine;
  for (size_t i = range->first; i < range->second; ++i) {
    if (!IsComment(ini.lines[i]) && EqualNoCase(KeyOf(ini.lines[i]), key)) return i;
  }
  return kNoLine;
}

// Copies a list of zero-terminated strings followed by one more zero; cut
// lists end in two zeros and answer cch - 2, as the system does.
DWORD CopyList(const std::vector<std::u16string>& items, LPWSTR out, DWORD cch) {
  if (!out || cch == 0) return 0;
  if (cch == 1) { out[0] = 0; return 0; }
  DWORD pos = 0;
  for (const auto& item : items) {
    for (char16_t c : item) {
      if (pos + 2 >= cch) {
        out[cch - 2] = 0;
        out[cch - 1] = 0;
        return cch - 2;
      }
      out[pos++] = c;
    }
    if (pos + 2 >= cch) {
      out[cch - 2] = 0;
      out[cch - 1] = 0;
      return cch - 2;
    }
    out[pos++] = 0;
  }
  out[pos] = 0;
  if (items.empty() && cch > 1) out[1] = 0;
  return pos;
}

DWORD CopyValue(std::u16string_view value, LPWSTR out, DWORD cch) {
  if (!out || cch == 0) return 0;
  size_t n = std::min<size_t>(value.size(), cch - 1);
  std::char_traits<char16_t>::copy(out, value.data(), n);
  out[n] = 0;
  return static_cast<DWORD>(n);
}

// A bare file name means a file in the Windows directory, as on the system.
std::string ResolvePath(LPCWSTR file) {
  std::string path = plat::ToUtf8(file);
  if (path.find('/') == std::string::npos) path = plat::StateRoot() + "windows/" + path;
  return path;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The lock of the folder that holds path (shared or exclusive); -1 with the
// error set when the folder cannot be opened.
int LockFolder(const std::string& path, int how) {
  int dirFd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : plat::ErrorFromErrno(errno));
    return -1;
  }
  while (flock(dirFd, how) != 0 && errno == EINTR) {
  }
  return dirFd;
}

void UnlockFolder(int dirFd) {
  flock(dirFd, LOCK_UN);
  close(dirFd);
}

// A read while no writer is at work on the folder. A folder that cannot be
// opened (missing, or searchable only) is read without the lock: nobody
// can write there through these calls either.
Loaded LoadLocked(LPCWSTR file) {
  if (!file) return Loaded{std::nullopt, ERROR_FILE_NOT_FOUND};
  std::string path = ResolvePath(file);
  int dirFd = LockFolder(path, LOCK_SH);
  if (dirFd < 0) return Load(path);
  Loaded loaded = Load(path);
  UnlockFolder(dirFd);
  return loaded;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Rewrites a one-page file in place. The text is padded with empty lines to
// the old size before it is cut, so a process killed in between leaves the
// new entries followed by blank lines, never the old file's tail.
bool RewriteInPlace(const std::string& path, std::string bytes, size_t oldSize, Encoding encoding) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t size = bytes.size();
  const std::string blank = encoding == Encoding::Utf16 ? std::string("\r\0\n\0", 4) : std::string("\r\n");
  while (bytes.size() < oldSize) bytes += blank;
  bool ok = WriteAll(fd, bytes) && ftruncate(fd, static_cast<off_t>(size)) == 0;
  close(fd);
  return ok;
}

constexpr size_t kInPlaceMax = 4096;

// Applies a change to the file under the folder lock and writes the file.
template <typename Change>
BOOL Modify(LPCWSTR file, Change change) {
  std::string path = ResolvePath(file);
  int dirFd = LockFolder(path, LOCK_EX);
  if (dirFd < 0) return FALSE;
  // Only a missing file starts empty: one that cannot be read would
  // otherwise be replaced by a file holding just this change.
  Loaded loaded = Load(path);
  IniText ini = loaded.ini.value_or(IniText{});
  BOOL ok = FALSE;
  if (loaded.Unreadable()) {
    SetLastError(loaded.error);
  } else if (change(ini)) {
    std::string bytes = Serialize(ini);
    if (loaded.ini && std::max(bytes.size(), loaded.bytes) <= kInPlaceMax) {
      ok = RewriteInPlace(path, std::move(bytes), loaded.bytes, ini.encoding);
      if (!ok) SetLastError(ERROR_WRITE_FAULT);
      UnlockFolder(dirFd);
      return ok;
    }
    // Unique beside the file (the folder lock is ours); the umask applies.
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
      bool written = WriteAll(fd, bytes);
      close(fd);
      if (written && rename(tmp.c_str(), path.c_str()) == 0) {
        ok = TRUE;
      } else {
        SetLastError(ERROR_WRITE_FAULT);
        unlink(tmp.c_str());
      }
    } else {
      SetLastError(plat::ErrorFromErrno(errno));
    }
  } else {
    ok = TRUE;  // nothing to change
  }
  UnlockFolder(dirFd);
  return ok;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD cch,
                               LPCWSTR file) {
  if (!out || cch == 0) return 0;
  std::u16string_view fallback = Trim(def ? std::u16string_view(def) : std::u16string_view());
  Loaded loaded = LoadLocked(file);
  const std::optional<IniText>& ini = loaded.ini;
  if (!ini) {
    SetLastError(loaded.error);
    if (!section || !key) return CopyList({}, out, cch);
    return CopyValue(fallback, out, cch);
  }
  if (!section) {
    std::vector<std::u16string> names;
    for (const auto& l : ini->lines) {
      if (auto s = SectionName(l)) names.emplace_back(*s);
    }
    return CopyList(names, out, cch);
  }
  auto range = FindSection(*ini, section);
  if (!key) {
    std::vector<std::u16string> keys;
    if (range) {
      for (size_t i = range->first; i < range->second; ++i) {
        if (!IsComment(ini->lines[i])) keys.emplace_back(KeyOf(ini->lines[i]));
      }
    }
    return CopyList(keys, out, cch);
  }
  size_t line = FindKey(*ini, range, key);
  if (line == kNoLine) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyValue(fallback, out, cch);
  }
  SetLastError(ERROR_SUCCESS);
  return CopyValue(ValueOf(ini->lines[line]), out, cch);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file) {
  if (!section || !key) return static_cast<UINT>(def);
  WCHAR buf[64];
  DWORD n = GetPrivateProfileStringW(section, key, u"\x1", buf, 64, file);
  if (n == 1 && buf[0] == 1) return static_cast<UINT>(def);
  std::string digits = plat::ToUtf8(buf);
  char* end = nullptr;
  long long v = std::strtoll(digits.c_str(), &end, 0);
  return static_cast<UINT>(v);
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD cch, LPCWSTR file) {
  if (!out || cch == 0 || !section) return 0;
  Loaded loaded = LoadLocked(file);
  const std::optional<IniText>& ini = loaded.ini;
  if (!ini) SetLastError(loaded.error);
  std::vector<std::u16string> entries;
  if (ini) {
    if (auto range = FindSection(*ini, section)) {
      for (size_t i = range->first; i < range->second; ++i) {
        if (!IsComment(ini->lines[i])) entries.emplace_back(Trim(ini->lines[i]));
      }
    }
  }
  return CopyList(entries, out, cch);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR out, DWORD cch, LPCWSTR file) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, out, cch, file);
}

namespace {

// One entry, checked: line breaks would forge other entries of the file.
struct Entry {
  std::u16string section;
  std::optional<std::u16string> key, value;
};

std::optional<Entry> Checked(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  Entry e{std::u16string(Trim(section)), key ? std::optional<std::u16string>(Trim(key)) : std::nullopt,
          value ? std::optional<std::u16string>(value) : std::nullopt};
  if ((e.key && e.key->find_first_of(u"\r\n=") != std::u16string::npos) ||
      (e.value && e.value->find_first_of(u"\r\n") != std::u16string::npos) ||
      e.section.find_first_of(u"\r\n]") != std::u16string::npos) {
    return std::nullopt;
  }
  return e;
}

// True when the entry changed the text.
bool Apply(IniText& ini, const Entry& e) {
  auto range = FindSection(ini, e.section);
  if (!e.key) {  // delete the section
    if (!range) return false;
    ini.lines.erase(ini.lines.begin() + static_cast<long>(range->first) - 1,
                    ini.lines.begin() + static_cast<long>(range->second));
    return true;
  }
  size_t line = FindKey(ini, range, *e.key);
  if (!e.value) {  // delete the key
    if (line == kNoLine) return false;
    ini.lines.erase(ini.lines.begin() + static_cast<long>(line));
    return true;
  }
  if (line != kNoLine) {  // the stored name keeps its case
    std::u16string entry = std::u16string(KeyOf(ini.lines[line])) + u"=" + *e.value;
    // The same value again leaves the file as it is: no rewrite, no flush.
    if (ini.lines[line] == entry) return false;
    ini.lines[line] = std::move(entry);
    return true;
  }
  std::u16string entry = *e.key + u"=" + *e.value;
  if (range) {
    size_t at = range->second;
    while (at > range->first && Trim(ini.lines[at - 1]).empty()) --at;
    ini.lines.insert(ini.lines.begin() + static_cast<long>(at), entry);
  } else {
    ini.lines.push_back(u"[" + e.section + u"]");
    ini.lines.push_back(entry);
  }
  return true;
}

}  // namespace

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
  if (!file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!section) return key || value ? FALSE : TRUE;  // all null only flushes
  plat::ProfileEntry entry{section, key, value};
  return plat::WriteProfileEntries(file, &entry, 1);
}

BOOL plat::WriteProfileEntries(LPCWSTR file, const ProfileEntry* entries, std::size_t count) {
  std::vector<Entry> checked;
  for (std::size_t i = 0; file && i < count; ++i) {
    const ProfileEntry& in = entries[i];
    std::optional<Entry> e = in.section ? Checked(in.section, in.key, in.value) : std::nullopt;
    if (!e) break;
    checked.push_back(std::move(*e));
  }
  if (!file || checked.size() != count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (checked.empty()) return TRUE;
  return Modify(file, [&](IniText& ini) {
    if (checked.size() == 1) return Apply(ini, checked[0]);
    // Entries that undo each other leave the file alone.
    std::vector<std::u16string> before = ini.lines;
    for (const Entry& e : checked) Apply(ini, e);
    return ini.lines != before;
  });
}

namespace {

std::optional<std::u16string> Widen(LPCSTR s) {
  if (!s) return std::nullopt;
  int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  std::u16string w(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
  w.pop_back();
  return w;
}

const char16_t* Ptr(const std::optional<std::u16string>& s) { return s ? s->c_str() : nullptr; }

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD cch,
                               LPCSTR file) {
  if (!out || cch == 0) return 0;
  std::u16string wide(cch, u'\0');
  auto s = Widen(section), k = Widen(key), d = Widen(def), f = Widen(file);
  DWORD n = GetPrivateProfileStringW(Ptr(s), Ptr(k), Ptr(d), wide.data(), cch, Ptr(f));
  // Lists keep their zeros: convert n characters plus the terminating ones.
  DWORD total = (section && key) ? n + 1 : std::min<DWORD>(n + 2, cch);
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(total), out,
                      static_cast<int>(cch), nullptr, nullptr);
  return n;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  auto s = Widen(section), k = Widen(key), v = Widen(value), f = Widen(file);
  return WritePrivateProfileStringW(Ptr(s), Ptr(k), Ptr(v), Ptr(f));
}
