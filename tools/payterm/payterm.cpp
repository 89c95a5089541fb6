// payterm: a stand-in for the terminal program of the pay-print service.
// The driver starts it at a document's start with the job's data in the
// shared block "printInfo" (and the login request in "loginInfo"); it
// answers into "orderInfo" as a terminal does once the user has paid,
// refused or cancelled. Started as `payterm -f FILE -n NAME` (the
// terminal's script) it writes its answer into FILE instead.
//
// What it answers comes from a script: the file QUORLEN_PAYTERM_SCRIPT
// names, else "payterm.script" in the shared documents folder, else a paid
// order of one made-up code. One line each, '#' starts a comment:
//
//   KEY = VALUE     a pair of the answer, in order ("authCode = A1",
//                   "COPIES = 3"); ${printFileName}, ${copyCount} and
//                   ${duplexType} in VALUE are the job's own values
//   answer TEXT     the answer's text exactly as given (malformed answers)
//   refuse [CODE]   an answer without an order: {"Status":"CODE"} (1)
//   cancel          end without answering
//   hang            never end (the driver's wait ends it)
//   sleep MS        wait before answering
//   record FILE     append what the driver handed over to FILE:
//                   "pid = N", "printInfo = ...", "loginInfo = ..."
//                   (or "args = ...")
//   exit N          the exit code (0)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <plat/codepage.h>
#include <plat/state.h>
#include <win/memoryapi.h>

namespace {

constexpr size_t kBlockBytes = 4096;

struct Script {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string answer;  // as given; empty: built from the pairs
  bool answerGiven = false;
  bool cancel = false;
  bool hang = false;
  long sleepMs = 0;
  std::string record;
  int exitCode = 0;
};

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool ReadScript(const std::string& path, Script* script) {
  std::ifstream f(path);
  if (!f) return false;
  std::string line;
  while (std::getline(f, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t blank = line.find(' ');
    std::string verb = line.substr(0, blank), rest = blank == std::string::npos ? "" : Trim(line.substr(blank));
    size_t eq = line.find('=');
    if (verb == "answer") {
      script->answer = rest;
      script->answerGiven = true;
    } else if (verb == "refuse") {
      script->answer = "{\"Status\":\"" + (rest.empty() ? std::string("1") : rest) + "\"}";
      script->answerGiven = true;
    } else if (verb == "cancel") {
      script->cancel = true;
    } else if (verb == "hang") {
      script->hang = true;
    } else if (verb == "sleep") {
      script->sleepMs = std::atol(rest.c_str());
    } else if (verb == "record") {
      script->record = rest;
    } else if (verb == "exit") {
      script->exitCode = std::atoi(rest.c_str());
    } else if (eq != std::string::npos) {
      script->pairs.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    } else {
      std::fprintf(stderr, "payterm: a script line is not understood: %s\n", line.c_str());
      return false;
    }
  }
  return true;
}

// A shared block's text (up to its first zero), or nothing.
std::string ReadBlock(const char* name) {
  HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (!h) return {};
  const char* view = static_cast<const char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, kBlockBytes));
  std::string text;
  if (view) {
    text.assign(view, strnlen(view, kBlockBytes));
    UnmapViewOfFile(view);
  }
  CloseHandle(h);
  return text;
}

bool WriteBlock(const char* name, const std::string& text) {
  HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (!h) h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockBytes, name);
  if (!h) return false;
  char* view = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, kBlockBytes));
  if (view) {
    std::memset(view, 0, kBlockBytes);
    std::memcpy(view, text.data(), std::min(text.size(), kBlockBytes));
    UnmapViewOfFile(view);
  }
  CloseHandle(h);
  return view != nullptr;
}

// The value of "key":"value" in the job information text.
std::string JobValue(const std::string& info, const std::string& key) {
  std::string mark = "\"" + key + "\":\"";
  size_t at = info.find(mark);
  if (at == std::string::npos) return {};
  std::string value;
  for (size_t i = at + mark.size(); i < info.size() && info[i] != '"'; ++i) {
    if (info[i] == '\\' && i + 1 < info.size()) ++i;
    value += info[i];
  }
  return value;
}

// ${KEY} in value replaced by the job's own value of KEY. Started as the
// script, the job's name is all it has.
std::string Expand(std::string value, const std::string& info, const std::string& docName, bool asScript) {
  for (const char* key : {"printFileName", "copyCount", "duplexType"}) {
    std::string mark = std::string("${") + key + "}";
    std::string job = asScript ? (std::strcmp(key, "printFileName") == 0 ? docName : "") : JobValue(info, key);
    for (size_t at = 0; (at = value.find(mark, at)) != std::string::npos; at += job.size()) {
      value.replace(at, mark.size(), job);
    }
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::string answerFile, docName;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "-f") == 0) answerFile = argv[i + 1];
    else if (std::strcmp(argv[i], "-n") == 0) docName = argv[i + 1];
  }
  const char* named = std::getenv("QUORLEN_PAYTERM_SCRIPT");
  std::string path = named && *named ? named : plat::StateRoot() + "Public/Documents/payterm.script";
  Script script;
  if (std::ifstream(path).good()) {
    if (!ReadScript(path, &script)) return 2;
  } else {
    script.pairs = {{"Status", "0"}, {"authCode", "PAYTERM-AUTH-0001"}, {"printOrderNo", "PAYTERM-ORDER-0001"}};
  }

  std::string info = answerFile.empty() ? ReadBlock("printInfo") : std::string();
  if (!script.record.empty()) {
    std::ofstream log(script.record, std::ios::app);
    log << "pid = " << getpid() << "\n";
    if (answerFile.empty()) {
      log << "printInfo = " << info << "\nloginInfo = " << ReadBlock("loginInfo") << "\n";
    } else {
      log << "args = -f " << answerFile << " -n " << docName << "\n";
    }
  }
  if (script.hang) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (script.sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.sleepMs));
  if (script.cancel) return script.exitCode;

  std::string answer = script.answer;
  if (!script.answerGiven) {
    answer = "{";
    for (const auto& [key, value] : script.pairs) {
      if (answer.size() > 1) answer += ",";
      answer += "\"" + key + "\":\"" + Expand(value, info, docName, !answerFile.empty()) + "\"";
    }
    answer += "}";
  }
  if (!answerFile.empty()) {
    std::ofstream out(answerFile, std::ios::binary | std::ios::trunc);
    out << answer;
    if (!out) return 1;
  } else if (!WriteBlock("orderInfo", answer)) {
    std::fprintf(stderr, "payterm: the answer could not be written\n");
    return 1;
  }
  return script.exitCode;
}
