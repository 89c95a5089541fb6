// The watermark store: a UTF-16 INI file per printer holding up to 19 text
// and 9 image items, each as a Base64 record value. Reading, finding,
// saving, and the locked add and delete of single items.
#include <cstring>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>

#include "wm_internal.h"

namespace {

constexpr LPCWSTR kLockName = u"QuorlenWatermarkStore";
constexpr DWORD kLockWaitMs = 10000;

// Where each kind lives in the store.
struct KindInfo {
  LPCWSTR listSection;  // holds "NumberOfItems"
  LPCWSTR itemPrefix;   // followed by the item number
  LPCWSTR recordKey;
  DWORD slots;          // list size, slot 0 included
};

const KindInfo kText = {u"Watermarks", u"Item", u"Watermark", WM_TEXT_SLOTS};
const KindInfo kImage = {u"OverlayFiles", u"OverlayItem", u"FullPathName", WM_IMAGE_SLOTS};

const KindInfo* InfoOf(int kind) {
  if (kind == WM_KIND_TEXT) return &kText;
  if (kind == WM_KIND_IMAGE) return &kImage;
  return nullptr;
}

void ItemSection(const KindInfo* info, DWORD i, LPWSTR out, size_t cch) {
  StringCchPrintfW(out, cch, u"%s%d", info->itemPrefix, static_cast<int>(i));
}

// A store that exists but cannot be read is never taken for an empty one:
// a write would then replace it by a file holding one item.
bool Unreadable(LPCWSTR path) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    CloseHandle(f);
    return false;
  }
  DWORD err = GetLastError();
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
  Dbg_TraceError(u"WM_Store", u"store %s cannot be read, err = %d", path, static_cast<int>(err));
  SetLastError(err);
  return true;
}

// The confined form of a store path argument; false when it names no file.
bool Resolve(LPCWSTR storePath, WCHAR (&out)[MAX_PATH]) {
  if (!WM_StoreFilePath(storePath, out, MAX_PATH)) {
    Dbg_TraceError(u"WM_Store", u"store path %s names no file", storePath ? storePath : u"");
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

bool CanOpen(LPCWSTR path) {
  if (!path || !path[0]) return false;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  return true;
}

// Reads the items of the kind into slots 1 up (the store is already locked
// or the caller accepts an unlocked read). Answers the count, slot 0
// included. sectionOf (capacity entries, may be null) gets the number of
// the store section each slot came from; storedCount the stored count.
DWORD ReadItems(int kind, TyWM* list, DWORD capacity, LPCWSTR storePath, DWORD* sectionOf = nullptr,
                DWORD* storedCount = nullptr) {
  constexpr LPCWSTR kName = u"WM_ReadWaterMark_New";
  const KindInfo* info = InfoOf(kind);
  for (DWORD i = 1; i < capacity; ++i) std::memset(&list[i], 0, sizeof(TyWM));
  // A damaged count (a negative one reads as huge) is held to the list and
  // to the kind.
  DWORD stored = GetPrivateProfileIntW(info->listSection, u"NumberOfItems", 0, storePath);
  DWORD n = stored;
  if (n > capacity) n = capacity;
  if (n > info->slots) n = info->slots;
  Dbg_Trace(kName, u"NumberOfItems = %u, read %d", stored, static_cast<int>(n));
  if (storedCount) *storedCount = stored;

  DWORD j = 1;
  for (DWORD i = 1; i < n; ++i) {
    WCHAR section[32];
    ItemSection(info, i, section, 32);
    WCHAR name[128];
    GetPrivateProfileStringW(section, u"Name", u"", name, 128, storePath);
    if (!name[0]) continue;
    TyWM* slot = &list[j];
    if (!MISC_GetPrivateProfileStruct(section, info->recordKey, slot, sizeof(TyWM), storePath)) {
      if (kind == WM_KIND_TEXT) {
        Dbg_TraceError(kName, u"read wmIniFile %s fail!", storePath);
      } else {
        Dbg_TraceError(kName, u"read DEVMODE setting fail!");
      }
      std::memset(slot, 0, sizeof(TyWM));
      break;
    }
    WM_TerminateStrings(slot);
    if (kind == WM_KIND_TEXT) {
      if (MISC_ParseWMStr64(slot, WM_KIND_TEXT) != WM_CHECK_PASSED) {
        Dbg_TraceError(kName, u"MISC_ParseWMStr64 fail!");
        std::memset(slot, 0, sizeof(TyWM));
        continue;
      }
      if (!slot->szString[0]) {
        Dbg_TraceError(kName, u"%s: empty szString", section);
        std::memset(slot, 0, sizeof(TyWM));
        continue;
      }
    } else {
      MISC_ParseWMStr64(slot, WM_KIND_IMAGE);  // findings are traced; the item stays
    }
    slot->dwInUse = 1;
    bool same = false;
    for (DWORD k = 1; k < j && !same; ++k) {
      same = list[k].dwInUse && WM_IsTheSameTextWM(&list[k], slot);
    }
    if (same) {
      Dbg_TraceError(kName, u"ERROR found same WM item!");
      std::memset(slot, 0, sizeof(TyWM));
      continue;
    }
    if (sectionOf) sectionOf[j] = i;
    ++j;
  }
  return j;
}

// The "Name" key only tells that a section holds an item: the record keeps
// the real name. Line breaks cannot go into an INI value, so they become
// blanks there.
void NameKeyValue(const TyWM* rec, LPWSTR out) {
  lstrcpynW(out, rec->szName, WM_NAME_CHARS);
  for (WCHAR* c = out; *c; ++c) {
    if (*c < 32) *c = u' ';
  }
}

// A new store is made UTF-16, or names outside the ANSI code page would be
// lost; an existing file keeps its form.
void EnsureStoreFile(LPCWSTR storePath) {
  if (GetFileAttributesW(storePath) == INVALID_FILE_ATTRIBUTES) MISC_CreateUniFile(storePath);
}

// Writes "Name" and the record of one item section; true when both went in.
bool WriteSection(const KindInfo* info, DWORD i, const TyWM* rec, LPCWSTR storePath) {
  WCHAR section[32];
  ItemSection(info, i, section, 32);
  WCHAR name[WM_NAME_CHARS];
  NameKeyValue(rec, name);
  return MISC_WriteProfileString(section, u"Name", name, storePath) &&
         MISC_WritePrivateProfileStruct(section, info->recordKey, rec, sizeof(TyWM), storePath);
}

BOOL WriteCount(const KindInfo* info, DWORD count, LPCWSTR storePath) {
  WCHAR number[16];
  StringCchPrintfW(number, 16, u"%d", static_cast<int>(count));
  return MISC_WriteProfileString(info->listSection, u"NumberOfItems", number, storePath);
}

// Writes slots 1 up of the kind; answers 1 when every slot was written.
// The count follows the last slot written; it is written once at the end,
// which no reader can tell from once per slot while the store is locked.
int WriteItems(int kind, TyWM* list, LPCWSTR storePath) {
  constexpr LPCWSTR kName = u"WM_WriteWaterMark_New";
  const KindInfo* info = InfoOf(kind);
  EnsureStoreFile(storePath);
  int rc = 1;
  DWORD count = 0;
  for (DWORD i = 1; i < info->slots; ++i) {
    TyWM* slot = &list[i];
    WM_TerminateStrings(slot);
    if (!slot->dwInUse || !slot->szName[0] || !slot->szString[0]) std::memset(slot, 0, sizeof(TyWM));
    if (WriteSection(info, i, slot, storePath)) {
      count = i + 1;
    } else {
      Dbg_TraceError(kName, kind == WM_KIND_TEXT ? u"write TEXT watermark to ini fail!"
                                                 : u"write BMP watermark to ini fail!");
      rc = 0;
    }
  }
  if (count && !WriteCount(info, count, storePath)) rc = 0;
  return rc;
}

}  // namespace

int WM_StoreFilePath(LPCWSTR storePath, LPWSTR out, DWORD cch) {
  if (!out || cch == 0) return 0;
  out[0] = 0;
  if (!storePath) return 0;
  LPCWSTR name = storePath;
  for (LPCWSTR c = storePath; *c; ++c) {
    if (*c == u'/' || *c == u'\\') name = c + 1;
  }
  if (!name[0] || lstrcmpW(name, u".") == 0 || lstrcmpW(name, u"..") == 0) return 0;
  WCHAR dir[MAX_PATH];
  if (!MISC_GetPathName(dir, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY)) return 0;
  if (FAILED(StringCchPrintfW(out, cch, u"%s%s", dir, name))) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

BOOL WM_LockStore(WM_StoreLock* lock, DWORD timeoutMs) {
  constexpr LPCWSTR kName = u"WM_LockStore";
  lock->held = FALSE;
  lock->mutex = CreateMutexW(nullptr, FALSE, kLockName);
  if (!lock->mutex) {
    Dbg_TraceError(kName, u"CreateMutex fail! err = %d", GetLastError());
    return FALSE;
  }
  DWORD wait = WaitForSingleObject(lock->mutex, timeoutMs);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    Dbg_TraceError(kName, u"wait for the store lock fail! rc = %d", static_cast<int>(wait));
    CloseHandle(lock->mutex);
    lock->mutex = nullptr;
    return FALSE;
  }
  lock->held = TRUE;
  return TRUE;
}

void WM_UnlockStore(WM_StoreLock* lock) {
  if (!lock->mutex) return;
  if (lock->held) ReleaseMutex(lock->mutex);
  CloseHandle(lock->mutex);
  lock->mutex = nullptr;
  lock->held = FALSE;
}

int WM_HasNonBlank(LPCWSTR text) {
  for (; text && *text; ++text) {
    if (*text != u' ' && *text != u'\t' && *text != 0x3000) return 1;
  }
  return 0;
}

int WM_ReadWaterMark_New(int kind, TyWM* list, DWORD capacity, DWORD* count, LPCWSTR device,
                         LONG resolution, DWORD driverFeature, LPCWSTR maker, LPCWSTR storePath) {
  constexpr LPCWSTR kName = u"WM_ReadWaterMark_New";
  Dbg_Trace(kName, u"In");
  if (!list || capacity == 0 || !count || !InfoOf(kind)) {
    Dbg_TraceError(kName, u"bad arguments, kind = %d", kind);
    return 0;
  }
  *count = 1;
  WCHAR store[MAX_PATH];
  if (!storePath || !storePath[0] || !Resolve(storePath, store)) {
    for (DWORD i = 1; i < capacity; ++i) std::memset(&list[i], 0, sizeof(TyWM));
    Dbg_Trace(kName, u"no store, Out, rc = 1");
    return 1;
  }
  WM_StoreLock lock;
  if (!WM_LockStore(&lock, kLockWaitMs)) Dbg_TraceError(kName, u"reading without the store lock");
  if (Unreadable(store)) {
    DWORD err = GetLastError();
    WM_UnlockStore(&lock);
    for (DWORD i = 1; i < capacity; ++i) std::memset(&list[i], 0, sizeof(TyWM));
    SetLastError(err);
    Dbg_Trace(kName, u"Out, rc = 0");
    return 0;
  }
  DWORD n = ReadItems(kind, list, capacity, store);
  WM_UnlockStore(&lock);

  // Bitmaps are made outside the lock: the maker may take seconds.
  if (kind == WM_KIND_TEXT && WM_IsOemVariant(driverFeature)) {
    for (DWORD i = 1; i < n; ++i) {
      if (!CanOpen(list[i].tcFileName)) {
        WM_CreateMtiWM(device, &list[i], resolution, WM_KIND_TEXT, nullptr, driverFeature, maker);
      }
    }
  }
  *count = n;
  Dbg_Trace(kName, u"Out, rc = %d", static_cast<int>(n));
  return static_cast<int>(n);
}

int WM_ReadWM(LPCWSTR name, LPCWSTR text, TyWM* list, DWORD* count, int kind, LPCWSTR device,
              LONG resolution, DWORD driverFeature, LPCWSTR maker, LPCWSTR storePath) {
  constexpr LPCWSTR kName = u"WM_ReadWM";
  const KindInfo* info = InfoOf(kind);
  if (!info || !list || !count) return 0;
  if (!WM_ReadWaterMark_New(kind, list, info->slots, count, device, resolution, driverFeature,
                            maker, storePath)) {
    return 0;
  }
  if (!name || !name[0]) return 0;
  for (DWORD i = 1; i < *count; ++i) {
    if (lstrcmpW(list[i].szName, name) == 0 && lstrcmpW(list[i].szString, text ? text : u"") == 0) {
      Dbg_Trace(kName, u"found %s in slot %d", name, static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  return 0;
}

int WM_ReadWMFromName(LPCWSTR name, LPCWSTR text, int kind, TyWM* out, LPCWSTR device,
                      LONG resolution, DWORD driverFeature, LPCWSTR maker, LPCWSTR storePath) {
  constexpr LPCWSTR kName = u"WM_ReadWMFromName";
  Dbg_Trace(kName, u"In");
  const KindInfo* info = InfoOf(kind);
  if (!out || !info) return 0;
  WM_SetEmptyItem(out, kind);
  if (!name || !name[0]) {
    Dbg_Trace(kName, u"no watermark name, Out, rc = 0");
    return 0;
  }
  TyWM list[WM_TEXT_SLOTS];
  WM_SetEmptyItem(&list[0], kind);
  DWORD count = 1;
  int slot = WM_ReadWM(name, text, list, &count, kind, device, resolution, driverFeature, maker,
                       storePath);
  if (slot > 0) std::memcpy(out, &list[slot], sizeof(TyWM));
  int rc = slot > 0 ? 1 : 0;
  if (!rc) Dbg_Trace(kName, u"%s not found", name);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int WM_SaveWM(LPCWSTR storePath, int kind, TyWM* list) {
  constexpr LPCWSTR kName = u"WM_SaveWM";
  Dbg_Trace(kName, u"In");
  WCHAR store[MAX_PATH];
  if (!storePath || !storePath[0] || !list || !InfoOf(kind) || !Resolve(storePath, store)) return 0;
  WM_StoreLock lock;
  if (!WM_LockStore(&lock, kLockWaitMs)) {
    Dbg_TraceError(kName, u"store is locked, Out, rc = 0");
    return 0;
  }
  int rc = Unreadable(store) ? 0 : WriteItems(kind, list, store);
  WM_UnlockStore(&lock);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int WM_AddWM(LPCWSTR storePath, int kind, const TyWM* item) {
  constexpr LPCWSTR kName = u"WM_AddWM";
  Dbg_Trace(kName, u"In");
  const KindInfo* info = InfoOf(kind);
  if (!storePath || !storePath[0] || !item || !info) return WM_ADD_INVALID;
  WCHAR store[MAX_PATH];
  if (!Resolve(storePath, store)) return WM_ADD_FAILED;
  TyWM rec;
  std::memcpy(&rec, item, sizeof rec);
  WM_TerminateStrings(&rec);
  if (!WM_HasNonBlank(rec.szName) || !WM_HasNonBlank(rec.szString) ||
      MISC_ParseWMStr64(&rec, kind) != WM_CHECK_PASSED) {
    Dbg_TraceError(kName, u"item refused, Out, rc = %d", WM_ADD_INVALID);
    return WM_ADD_INVALID;
  }
  rec.dwInUse = 1;

  WM_StoreLock lock;
  if (!WM_LockStore(&lock, kLockWaitMs)) return WM_ADD_FAILED;
  if (Unreadable(store)) {
    DWORD err = GetLastError();
    WM_UnlockStore(&lock);
    SetLastError(err);
    return WM_ADD_FAILED;
  }
  TyWM list[WM_TEXT_SLOTS];
  WM_SetEmptyItem(&list[0], kind);
  DWORD sectionOf[WM_TEXT_SLOTS] = {};
  DWORD stored = 0;
  DWORD count = ReadItems(kind, list, info->slots, store, sectionOf, &stored);
  int rc = WM_ADD_FAILED;
  bool same = false;
  for (DWORD i = 1; i < count && !same; ++i) same = WM_IsTheSameTextWM(&list[i], &rec) != 0;
  if (same) {
    Dbg_TraceError(kName, u"ERROR found same name %s !", rec.szName);
    rc = WM_ADD_SAME;
  } else if (count >= info->slots) {
    Dbg_TraceError(kName, u"store full");
    rc = WM_ADD_FULL;
  } else {
    // Only the item's own section is written: the first one that holds no
    // listed item (free, skipped, or where the reading stopped).
    DWORD section = 1;
    for (bool used = true; used && section < info->slots;) {
      used = false;
      for (DWORD k = 1; k < count && !used; ++k) used = sectionOf[k] == section;
      if (used) ++section;
    }
    EnsureStoreFile(store);
    if (WriteSection(info, section, &rec, store) &&
        (stored > section || WriteCount(info, section + 1, store))) {
      rc = static_cast<int>(section);
    }
  }
  WM_UnlockStore(&lock);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int WM_DeleteWM(LPCWSTR storePath, int kind, LPCWSTR name, LPCWSTR text) {
  constexpr LPCWSTR kName = u"WM_DeleteWM";
  Dbg_Trace(kName, u"In");
  const KindInfo* info = InfoOf(kind);
  if (!storePath || !storePath[0] || !info || !name) return 0;
  WCHAR store[MAX_PATH];
  if (!Resolve(storePath, store)) return WM_ADD_FAILED;
  WM_StoreLock lock;
  if (!WM_LockStore(&lock, kLockWaitMs)) return WM_ADD_FAILED;
  if (Unreadable(store)) {
    DWORD err = GetLastError();
    WM_UnlockStore(&lock);
    SetLastError(err);
    return WM_ADD_FAILED;
  }
  TyWM list[WM_TEXT_SLOTS];
  WM_SetEmptyItem(&list[0], kind);
  DWORD sectionOf[WM_TEXT_SLOTS] = {};
  DWORD count = ReadItems(kind, list, info->slots, store, sectionOf);
  int rc = 0;
  for (DWORD i = 1; i < count; ++i) {
    if (lstrcmpW(list[i].szName, name) == 0 && lstrcmpW(list[i].szString, text ? text : u"") == 0) {
      // The section is written empty, as a save writes a free slot.
      TyWM empty = {};
      rc = WriteSection(info, sectionOf[i], &empty, store) ? 1 : WM_ADD_FAILED;
      break;
    }
  }
  WM_UnlockStore(&lock);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int CreateDefaultWMItem(TyWM* list, const LPCWSTR* texts, int textCount, LPCWSTR device,
                        DWORD driverFeature, LPCWSTR maker) {
  constexpr LPCWSTR kName = u"CreateDefaultWMItem";
  Dbg_Trace(kName, u"In");
  if (!list || !texts) return 0;
  int added = 0;
  for (int t = 0; t < textCount && t < 5; ++t) {
    if (!texts[t] || !texts[t][0]) continue;
    DWORD j = 1;
    while (j < WM_TEXT_SLOTS && list[j].dwInUse) ++j;
    if (j >= WM_TEXT_SLOTS) break;
    TyWM rec;
    WM_SetEmptyItem(&rec, WM_KIND_TEXT);
    lstrcpynW(rec.szName, texts[t], WM_NAME_CHARS);
    lstrcpynW(rec.szString, texts[t], WM_STRING_CHARS);
    rec.wDensity = 60;
    rec.wFontSize = 90;
    rec.wAngleDegree = 45;
    bool same = false;
    for (DWORD k = 1; k < WM_TEXT_SLOTS && !same; ++k) {
      same = list[k].dwInUse && WM_IsTheSameTextWM(&list[k], &rec);
    }
    if (same) {
      Dbg_TraceError(kName, u"ERROR found same name %s !", rec.szName);
      continue;
    }
    if (WM_IsOemVariant(driverFeature)) {
      WM_MakeTextItemBitmap(device, &rec, 600, nullptr, 0x999999, driverFeature, maker);
    }
    rec.dwInUse = 1;
    std::memcpy(&list[j], &rec, sizeof rec);
    ++added;
  }
  Dbg_Trace(kName, u"Out, rc = %d", added);
  return added;
}
