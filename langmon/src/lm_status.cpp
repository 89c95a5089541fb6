// The printer's status: the status and capability requests on the port, the
// reply parser, the status text of codes with the monitor's own tray and
// paper checks, and the decision whether the next unit may go out.
#include <langmon/lm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winnls.h>

#include "lm_private.h"

namespace {

// The status state of the port whose document runs on this thread.
LM_Status& Status() { return *LM_CurrentStatus(); }

// Codes dropped when no page is at stake, and for stored jobs. Codes missing from the list, such
// as 117 or 277, still hold the job in those cases.
constexpr int kClearedOutsidePage[26] = {257, 258, 6,   259, 260, 261, 262, 263, 264, 35,  5,   265, 266,
                                         267, 268, 278, 269, 270, 279, 136, 135, 271, 272, 273, 274, 282};
// Matched to the reply by position: LM_ParseCapability gives entry k the name at k and doesn't
// read the entry's tag, so the order here must be the printer's.
constexpr const char16_t* kCapabilityNames[11] = {u"MARGIN",      u"TRAY",      u"ACCESSORY", u"RESOLUTION",
                                                  u"PERSONALITY", u"COLORMODE", u"BITDEPTH",  u"PAPER",
                                                  u"MEDIATYPE",   u"FEATURE",   u"PPM"};

// The result is signed: bytes FF FF give -1. Callers cast counts and offsets to USHORT to get the
// full 0 to 65535 range.
SHORT Le16(const BYTE* p) { return static_cast<SHORT>(p[0] | p[1] << 8); }

DWORD ElementSize(int type) { return type == 1 || type == 2 ? 1 : type == 4 ? 4 : 2; }

// Accepted for parsing: the fixed part and every entry lie inside the reply.
bool Accepted(const BYTE* reply, DWORD len, int type) {
  if (len < 7 || Le16(reply + 2) != type) return false;
  SHORT n = Le16(reply + 4);
  // Six fixed bytes plus eight for each entry: a reply with 3 entries needs at least 30. A
  // negative n is turned away before the cast could make it huge.
  return n >= 0 && len >= 6 + 8 * static_cast<DWORD>(n);
}

// Appends an entry when it fits whole; false when the text is full.
bool Append(LPWSTR text, LPCWSTR entry) {
  size_t have = static_cast<size_t>(lstrlenW(text)), add = static_cast<size_t>(lstrlenW(entry));
  if (have + add > LM_STATUS_TEXT_MAX) return false;
  // The copy includes the terminator, so the text buffer must hold LM_STATUS_TEXT_MAX + 1
  // characters.
  std::memcpy(text + have, entry, (add + 1) * sizeof(WCHAR));
  return true;
}

// The count rises only when the entry went in, which keeps it equal to the number of code entries.
// StoreName entries are appended elsewhere and never counted.
bool AppendCode(LPWSTR text, int code, int* count) {
  WCHAR entry[16];
  StringCchPrintfW(entry, 16, u"%4d|", code);
  if (!Append(text, entry)) return false;
  ++*count;
  return true;
}

// The length of the entry at s ("%4d|" or "StoreName|name|").
size_t EntryLength(LPCWSTR s) {
  size_t n = 0;
  static constexpr char16_t kStore[] = u"StoreName|";
  bool store = std::char_traits<char16_t>::compare(s, kStore, 10) == 0 && lstrlenW(s) >= 10;
  // Skips the bar inside the prefix, which would otherwise end the entry too early: "StoreName|a|"
  // gives 12, not 10.
  if (store) n = 10;
  while (s[n] && s[n] != u'|') ++n;
  return s[n] ? n + 1 : n;
}

// Compares the padded entry as a whole, so 35 ("  35|") doesn't match inside 135 (" 135|").
bool IsCodeEntry(LPCWSTR s, size_t len, int code) {
  WCHAR entry[16];
  StringCchPrintfW(entry, 16, u"%4d|", code);
  return static_cast<size_t>(lstrlenW(entry)) == len && std::char_traits<char16_t>::compare(s, entry, len) == 0;
}

bool HoldsPaper(int tray, int paper) { return tray >= 0 && tray < 5 && Status().trayPaper[tray] == paper; }
bool Usable(int tray) {
  return tray >= 0 && tray < 5 && Status().trayQuantity[tray] != 0 && Status().trayOpen[tray] == 0;
}

void AutoSelectErrCheck(LM_Cutter* c) {
  int P = c->paperId, C = c->curTray, candidate = -1;
  int trays = std::clamp<int>(Status().trayCount, 0, 5);
  auto take = [&](int t) {
    c->curTray = static_cast<BYTE>(t);
    if (c->pageCount == 0) c->paperId = static_cast<BYTE>(Status().trayPaper[t]);
  };
  // Looks for a usable tray holding paper; true once one is taken.
  auto search = [&](int paper, const char16_t* trace) {
    for (int t = 0; t < trays; ++t) {
      if (!HoldsPaper(t, paper)) continue;
      candidate = t;
      if (Usable(t)) {
        take(t);
        Dbg_Trace(u"LM_AutoSelectErrCheck", trace, t);
        return true;
      }
    }
    return false;
  };
  bool done = false;
  if (HoldsPaper(C, P)) {
    candidate = C;
    if (Usable(C)) {
      Dbg_Trace(u"LM_AutoSelectErrCheck", u"match current tray = %d", C);
      done = true;
    }
  }
  if (!done) done = search(P, u"match g_CurTray = %d");
  if (!done && P == 130) done = search(143, u"using LETTER LEF paper g_CurTray = %d");
  if (!done) {
    static constexpr int kPairs[6][2] = {{130, 2}, {140, 12}, {131, 3}, {143, 15}, {156, 28}, {160, 32}};
    for (const auto& pr : kPairs) {
      if (pr[0] == P) {
        done = search(pr[1], u"match for SEF g_CurTray = %d");
        break;
      }
    }
  }
  if (!done && P == 2) done = search(15, u"using LETTER SEF paper g_CurTray = %d");
  if (!done) c->curTray = static_cast<BYTE>(candidate >= 0 ? candidate : std::max(trays - 1, 0));
  if (Status().firmwareTray != 255) {
    c->curTray = static_cast<BYTE>(Status().firmwareTray);
    c->paperId = static_cast<BYTE>(Status().firmwarePaper);
    Dbg_Trace(u"LM_AutoSelectErrCheck", u"firmware control modify to tray %d, paper size to %d", c->curTray,
              c->paperId);
  }
  Dbg_Trace(u"LM_AutoSelectErrCheck", u"using tray %d", c->curTray);
}

// Trays 3 and 4 have no codes of their own: their checks are left out.
void ExceptionErrCheck(LM_Cutter* c, LPWSTR text, int* count) {
  int C = c->curTray, P = c->paperId;
  if (C > 2) return;
  if (C == 2 && Status().trayOpen[1]) AppendCode(text, 268, count);
  if (!HoldsPaper(C, P)) {
    LM_RemoveErrCode(text, count, 35);
    AppendCode(text, 35, count);
  }
  static constexpr int kOpen[3] = {267, 268, 278}, kEmpty[3] = {269, 270, 279};
  if (Status().trayOpen[C]) {
    AppendCode(text, kOpen[C], count);
  } else if (Status().trayQuantity[C] == 0) {
    AppendCode(text, kEmpty[C], count);
  }
}

void ErrConflictCheck(LM_Cutter* c, LPWSTR text, int* count) {
  int C = c->curTray, P = c->paperId;
  if (C >= 5) return;
  LONG paper = Status().trayPaper[C];
  Dbg_Trace(u"LM_ErrConflictCheck", u"tray paper = %d", static_cast<int>(paper));
  bool holds = paper == P;
  if (!holds && Status().trayQuantity[C] == 0) LM_RemoveErrCode(text, count, 35);
  if (!holds && Status().trayOpen[C] > 0) LM_RemoveErrCode(text, count, 35);
  if ((paper == 143 || paper == 15) && (P == 130 || P == 2)) LM_RemoveErrCode(text, count, 35);
  static constexpr int kPairs[7][2] = {{130, 2}, {140, 6}, {131, 3}, {143, 15}, {156, 28}, {142, 14}, {160, 32}};
  for (const auto& pr : kPairs) {
    if (pr[0] == P) {
      if (pr[1] == paper) LM_RemoveErrCode(text, count, 35);
      break;
    }
  }
  if (c->stored) {
    for (int code : kClearedOutsidePage) LM_RemoveErrCode(text, count, code);
  }
}

void MismatchCheck(LPWSTR text, int* count) {
  if (!LM_FindErrCode(text) || *count != 1) {
    Status().mismatchTimer = 0;
    return;
  }
  DWORD now = GetTickCount();
  if (!Status().mismatchTimer) {
    Status().mismatchTimer = now ? now : 1;
    Dbg_Trace(u"LM_MismatchTickCount", u"start mismatch counter");
  } else if (now - Status().mismatchTimer > LM_CurrentJob()->tuning.mismatchMs) {
    LM_RemoveErrCode(text, count, 35);
    Dbg_Trace(u"LM_MismatchTickCount", u"reset mismatch counter");
  } else {
    Dbg_Trace(u"LM_MismatchTickCount", u"mismatch left %d / 30",
              static_cast<int>((now - Status().mismatchTimer) / 1000));
  }
}

// Path of a debug copy of a reply in the shared documents folder.
bool DebugCopyPath(LPCWSTR name, LPWSTR path) {
  return MISC_GetPathName(path, MAX_PATH, PATH_SHARED_DOCS) && SUCCEEDED(StringCchCatW(path, MAX_PATH, name));
}

// Does nothing at debug level 0. Each save replaces the one before, and the status copy is the
// file that QueryStatus reads back for a simulated job.
void SaveDebugCopy(LPCWSTR name, const BYTE* reply, DWORD len) {
  WCHAR path[MAX_PATH + 1] = {};
  if (GetDebugLevel() == 0 || !DebugCopyPath(name, path)) return;
  if (FILE* f = _wfopen(path, u"wb")) {
    fwrite(reply, 1, len, f);
    fclose(f);
  }
}

// The request, then up to maxReply bytes of the reply of the given type.
// Up to three tries.
bool Query(MonitorPort* p, const BYTE* request, DWORD requestLen, int type, BYTE* reply, DWORD maxReply,
           DWORD* replyLen) {
  bool wrote = false, readFailed = false;
  *replyLen = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD written = 0;
    if (!LM_WritePortNoAlignment(p, request, requestLen, &written)) {
      Dbg_TraceError(u"LM_QueryStatus", u"write query command err = %d", static_cast<int>(GetLastError()));
      // A failed write ends a capability query at once, while a status query uses up its three
      // tries.
      if (type == 20) return false;
      continue;
    }
    wrote = true;
    LM_Pause(LM_CurrentJob()->tuning.queryWaitMs);
    DWORD got = 0;
    if (!p->below.pfnReadPort(p->port, reply, maxReply, &got)) {
      readFailed = true;
      break;
    }
    *replyLen = std::min(got, maxReply);
    if (*replyLen >= 7 && Le16(reply + 2) == type) return true;
    Dbg_Trace(u"LM_QueryStatus", *replyLen < 7 ? u"error! no response!" : u"not status info! retry!");
  }
  if (type == 20) return false;
  // A status query succeeds here even if no reply had the right type, leaving the last bytes in
  // reply. LM_ParseStatus tests the type again and finds no error in them, so the job goes on.
  return wrote && !readFailed;
}

bool QueryStatus(MonitorPort* p, BYTE* reply, DWORD* len) {
  LM_Job* j = LM_CurrentJob();
  *len = 0;
  // Tested before the port type, so a simulated job reads its stored reply on any port.
  if (j->simulate) {
    Dbg_Trace(u"LM_QueryStatus", u"Simulate status read");
    WCHAR path[MAX_PATH + 1] = {};
    if (GetDebugLevel() != 0 && DebugCopyPath(u"status.vqz", path)) {
      if (FILE* f = _wfopen(path, u"rb")) {
        *len = static_cast<DWORD>(fread(reply, 1, LM_STATUS_REPLY_MAX, f));
        fclose(f);
      }
    }
    // The zero goes just past the bytes read, so the caller's buffer needs LM_STATUS_REPLY_MAX + 1
    // bytes.
    reply[*len] = 0;
    return true;
  }
  // Success with a length of 0: the parser finds no codes, and a port that isn't USB never holds
  // the job through its status.
  if (j->portType != LM_PORT_USB) {
    Dbg_Trace(u"LM_QueryStatus", u"not usb port!");
    reply[0] = 0;
    return true;
  }
  if (!Query(p, LM_STATUS_REQUEST, sizeof LM_STATUS_REQUEST, 10, reply, LM_STATUS_REPLY_MAX, len)) {
    Dbg_TraceError(u"LM_QueryStatus", u"Status Err -  sz:%d; err:%d", static_cast<int>(*len),
                   static_cast<int>(GetLastError()));
    return false;
  }
  if (*len >= 7 && Le16(reply + 2) == 10) SaveDebugCopy(u"status.vqz", reply, *len);
  reply[*len] = 0;
  Dbg_Trace(u"LM_QueryStatus", u"got bytes = %d", static_cast<int>(*len));
  return true;
}

bool NeedContinueJob() {
  // Asked before every unit: the file is read at most every 20 ms, which is
  // still far quicker than a person answers a hold.
  LM_PortState* s = LM_CurrentPortState();
  DWORD now = GetTickCount();
  if (s->continueRead && now - s->continueTick < LM_STATUS_RECHECK_MS) return false;
  s->continueRead = TRUE;
  s->continueTick = now;
  LPCWSTR ini = LM_ExchangePath();
  if (GetPrivateProfileIntW(u"Printer Information", u"ContinuePrint", 0, ini) == 0) return false;
  Dbg_Trace(u"LM_NeedContinueJob", u"check ini ok, got continue");
  MISC_WriteProfileString(u"Printer Information", u"ContinuePrint", u"0", ini);
  Dbg_Trace(u"LM_NeedContinueJob", u"got need continue signal");
  return true;
}

}  // namespace

const BYTE LM_STATUS_REQUEST[17] = {0x0B, 0x05, 0x31, 0x00, 0xBF, ' ', 'L', 'M', ' ',
                                    '0',  '6',  '/',  '0',  '8',  '/', '1', '0'};

// Reads element i of entry k. An entry holds tag, type, count and a last field, two bytes each.
// Values that fit in two bytes sit in that last field; otherwise it is their offset from the
// reply's start. For type 3, count 3 and offset 40, element 2 is read from bytes 44 and 45.
LONG GetStatusValue(const BYTE* reply, DWORD len, DWORD k, DWORD i) {
  if (len < 6 + 8 * (k + 1)) return 0;
  const BYTE* e = reply + 6 + 8 * k;
  int type = Le16(e + 2);
  DWORD count = static_cast<USHORT>(Le16(e + 4)), size = ElementSize(type);
  if (count * size <= 2) return Le16(e + 6);
  DWORD at = static_cast<USHORT>(Le16(e + 6)) + i * size;
  // Elements outside the entry or the reply read as 0, which for most tags means no error.
  if (i >= count || at + size > len) return 0;
  const BYTE* v = reply + at;
  switch (type) {
    case 1: return v[0];
    case 3: return Le16(v);
    case 4: return static_cast<LONG>(static_cast<DWORD>(v[0]) | static_cast<DWORD>(v[1]) << 8 |
                                     static_cast<DWORD>(v[2]) << 16 | static_cast<DWORD>(v[3]) << 24);
    default: return 0;
  }
}

BOOL ConvertStatus(int tag, DWORD index, LONG value, int* code) {
  *code = 0;
  LM_Status& s = Status();
  switch (tag) {
    case 0: *code = value ? 256 : 0; break;
    case 1: case 3: *code = value ? 257 : 0; break;
    case 2: *code = value ? 258 : 0; break;
    case 4: *code = value ? 6 : 0; break;
    case 5: *code = value ? 259 : 0; break;
    case 6:
      if (value && index <= 4) *code = 260 + static_cast<int>(index);
      if (value && (index == 9 || index == 11)) *code = 283;
      break;
    case 7: *code = value ? 65535 : 0; break;
    case 8: *code = value ? 282 : 0; break;
    case 9:
      if (value && index <= 2) *code = index == 0 ? 5 : 264 + static_cast<int>(index);
      break;
    case 10: if (index < 6) s.trayOpen[index] = value; break;
    case 11:
      if (index < 5) {
        s.trayPaper[index] = value;
        s.trayCount = static_cast<LONG>(index) + 1;
      }
      break;
    case 12: if (index < 6) s.trayQuantity[index] = value; break;
    case 16:
      if (value) {
        *code = 117;
        s.firmwareCancel = TRUE;
        Dbg_Trace(u"ConvertStatus", u"N_STATUS_JOB_CANCELED!");
      }
      break;
    case 17: *code = value ? 272 : 0; break;
    case 18: *code = value ? 273 : 0; break;
    case 19: *code = value ? 274 : 0; break;
    case 20:
      if (value == 1) *code = 112;
      else if (value == 2) *code = 276;
      else if (value == 3) *code = 275;
      else if (value == 4 && !s.renameReported) {
        *code = 277;
        s.renameReported = s.renameActive = TRUE;
      } else if ((value == 4 || value <= 0) && s.renameActive) {
        *code = 277;
      }
      break;
    case 22: s.firmwareTray = static_cast<SHORT>(value); break;
    case 23: s.firmwarePaper = static_cast<SHORT>(value); break;
    case 24: {
      static constexpr int kCodes[5] = {257, 284, 259, 6, 285};
      if (value >= 1 && value <= 5) *code = kCodes[value - 1];
      break;
    }
    case 25: *code = value ? 292 : 0; break;
    case 26: *code = value ? 293 : 0; break;
    default: break;
  }
  return *code != 0;
}

void LM_RemoveErrCode(LPWSTR text, int* count, int code) {
  size_t at = 0;
  while (text[at]) {
    size_t len = EntryLength(text + at);
    if (IsCodeEntry(text + at, len, code)) {
      size_t rest = static_cast<size_t>(lstrlenW(text + at + len));
      // After a removal the next entry has moved up to at, so at stays put; advancing would skip
      // it. This way repeated codes all go.
      std::memmove(text + at, text + at + len, (rest + 1) * sizeof(WCHAR));
      --*count;
    } else {
      at += len;
    }
  }
}

// Looks for code 35 alone, the paper mismatch, and no other.
BOOL LM_FindErrCode(LPCWSTR text) {
  for (size_t at = 0; text[at];) {
    size_t len = EntryLength(text + at);
    if (IsCodeEntry(text + at, len, 35)) return TRUE;
    at += len;
  }
  return FALSE;
}

int LM_ParseStatus(const BYTE* reply, DWORD len, LPWSTR text) {
  LM_Job* j = LM_CurrentJob();
  LM_Cutter* c = &j->cutter;
  text[0] = 0;
  int count = 0;
  bool accepted = Accepted(reply, len, 10);
  // A reply without trays keeps the last ones it reported.
  if (accepted && c->autoSelect) {
    std::fill(std::begin(Status().trayPaper), std::end(Status().trayPaper), 0);
    std::fill(std::begin(Status().trayQuantity), std::end(Status().trayQuantity), 0);
    std::fill(std::begin(Status().trayOpen), std::end(Status().trayOpen), 0);
  }
  if (accepted) {
    int n = Le16(reply + 4);
    for (int k = 0; k < n; ++k) {
      const BYTE* e = reply + 6 + 8 * k;
      int tag = Le16(e), type = Le16(e + 2);
      DWORD elements = static_cast<USHORT>(Le16(e + 4));
      if (type == 2) {
        if (tag != 21) continue;
        Dbg_Trace(u"LM_ParseStatus", u"eFW_STORE_JOBNAME occur");
        DWORD at = static_cast<USHORT>(Le16(e + 6));
        if (at != 0 && at < len) {
          char name[MAX_PATH] = {};
          DWORD cb = 0;
          while (at + cb < len && reply[at + cb] && cb < MAX_PATH - 1) ++cb;
          std::memcpy(name, reply + at, cb);
          int w = MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(cb), Status().firmwareJobName, MAX_PATH);
          Status().firmwareJobName[w > 0 ? w : 0] = 0;
        } else if (!(at == 0 && Status().renameActive)) {
          continue;
        }
        WCHAR entry[MAX_PATH + 16];
        StringCchPrintfW(entry, MAX_PATH + 16, u"StoreName|%s|", Status().firmwareJobName);
        Append(text, entry);
        continue;
      }
      // Elements beyond the reply's end cannot be there.
      DWORD size = ElementSize(type);
      if (elements * size > 2) elements = std::min<DWORD>(elements, len / size);
      for (DWORD i = 0; i < elements; ++i) {
        int code = 0;
        if (ConvertStatus(tag, i, GetStatusValue(reply, len, static_cast<DWORD>(k), i), &code)) {
          AppendCode(text, code, &count);
        }
      }
    }
  }
  if (Status().firmwareCancel && std::u16string_view(Status().firmwareJobName) != std::u16string_view(c->jobName)) {
    Status().firmwareCancel = FALSE;
    LM_RemoveErrCode(text, &count, 117);
    Dbg_TraceError(u"LM_ParseStatus", u"Cancel name incorrect!");
  }
  DWORD st = c->state;
  if (st == RASTER_IMAGE_CMD || st == RASTER_IMAGE_DATA_CMD || st == END_JOB_CMD) {
    // The tray checks stand on the tray values the printer last reported,
    // this reply's or an earlier one's (a printer busy with its paper may
    // not answer); a printer that never reported its trays is not held.
    if (!accepted && Status().trayCount == 0) return count;
    if (c->autoSelect) AutoSelectErrCheck(c);
    ExceptionErrCheck(c, text, &count);
    ErrConflictCheck(c, text, &count);
    MismatchCheck(text, &count);
  } else {
    for (int code : kClearedOutsidePage) LM_RemoveErrCode(text, &count, code);
  }
  if (st == END_JOB_CMD) {
    LM_RemoveErrCode(text, &count, 35);
    LM_RemoveErrCode(text, &count, 282);
  }
  Dbg_Trace(u"LM_ParseStatus", u"status = %s", text);
  return count;
}

void LM_ParseCapability(const BYTE* reply, DWORD len) {
  if (!Accepted(reply, len, 20)) return;
  int n = std::min<int>(Le16(reply + 4), 11);
  // The keys point into these texts, so they must live until LM_WriteExchange has returned.
  WCHAR texts[11][1024] = {};
  plat::ProfileEntry keys[11];
  for (int k = 0; k < n; ++k) {
    const BYTE* e = reply + 6 + 8 * k;
    DWORD type = static_cast<DWORD>(Le16(e + 2)), size = ElementSize(static_cast<int>(type));
    DWORD elements = static_cast<USHORT>(Le16(e + 4));
    if (elements * size > 2) elements = std::min<DWORD>(elements, len / size);
    WCHAR* text = texts[k];
    size_t used = 0;
    for (DWORD i = 0; i < elements; ++i) {
      WCHAR item[16];
      StringCchPrintfW(item, 16, u"%4d|", static_cast<int>(GetStatusValue(reply, len, static_cast<DWORD>(k), i)));
      size_t add = static_cast<size_t>(lstrlenW(item));
      // Keeps the last zero of the cleared array as terminator. Items of five characters fit 204
      // times, 1020 in all; the next would make 1025 and is left out.
      if (used + add >= 1024) break;
      std::memcpy(text + used, item, add * sizeof(WCHAR));
      used += add;
    }
    keys[k] = {u"Printer Capability", kCapabilityNames[k], text};
  }
  LM_WriteExchange(keys, static_cast<std::size_t>(n));
}

BOOL LM_UpdateDeviceStatus(MonitorPort* p) {
  LM_PortScope scope(p->state);
  LM_Job* j = LM_CurrentJob();
  bool cont = NeedContinueJob();
  if (cont) Status().renameActive = FALSE;
  // Asked before every unit: only what is read is set.
  BYTE reply[LM_CAPABILITY_REPLY_MAX + 1];
  reply[0] = 0;
  WCHAR text[MAX_PATH + 1];
  text[0] = 0;
  int errors = 0;
  bool ok = false;
  auto queryAndParse = [&] {
    DWORD len = 0;
    if (QueryStatus(p, reply, &len)) {
      errors = LM_ParseStatus(reply, len, text);
      ok = errors == 0;
    } else {
      ok = true;
    }
  };
  switch (j->cutter.state) {
    case RASTER_IMAGE_CMD:
      if ((j->cutter.pageCount & 1) && j->cutter.duplex && !j->cutter.stored) {
        Dbg_Trace(u"LM_UpdateDeviceStatus", u"PASS query status");
        ok = true;
      } else {
        queryAndParse();
      }
      break;
    case START_JOB_CMD:
    case END_JOB_CMD:
      queryAndParse();
      break;
    case RASTER_IMAGE_DATA_CMD:
    case DONE_JOB_CMD:
    case WAKEUP_CMD:  // it is what wakes a printer that would not answer yet
      ok = true;
      break;
    case CAPABILITY_CMD: {
      DWORD len = 0;
      if (Query(p, LM_CAPABILITY_REQUEST, sizeof LM_CAPABILITY_REQUEST, 20, reply, LM_CAPABILITY_REPLY_MAX, &len)) {
        Dbg_Trace(u"LM_QueryCapabilityInfo", u"Read Success size=%d", static_cast<int>(len));
        SaveDebugCopy(u"capability.vqz", reply, len);
        LM_ParseCapability(reply, len);
      } else {
        Dbg_TraceError(u"LM_UpdateDeviceStatus", u"LM_QueryCapabilityInfo Fail");
      }
      ok = true;
      break;
    }
    default:
      ok = false;
      break;
  }
  if (cont) {
    Status().mismatchTimer += j->tuning.mismatchMs;
    text[0] = 0;
    Status().remembered[0] = 0;
    errors = 0;
  }
  if (std::u16string_view(text) != std::u16string_view(Status().remembered)) {
    StringCchCopyW(Status().remembered, MAX_PATH + 1, text);
    Dbg_Trace(u"LM_UpdateDeviceStatus", u"update status");
    if (errors) {
      LM_CallSM(WM_SM_PSTATUS, text);
    } else {
      LM_CloseSM();
    }
  }
  return ok;
}
