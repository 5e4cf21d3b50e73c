// A history folder of the test's own, and a clock the test sets.
#pragma once

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "daemon/history/history_files.h"
#include "daemon/history/history_line.h"
#include "daemon/history/history_recorder.h"

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#else
#include <unistd.h>
#endif

// Atomic: the recorder's thread reads it while the test moves it on.
inline std::atomic<long long>& TestNow() {
  static std::atomic<long long> now{0};
  return now;
}
inline long long TestClock() { return TestNow(); }

// The day files, their summaries and the folder.
inline void RemoveHistoryFolder(const std::string& folder) {
  // Summaries too whose day file was pruned or never written.
  for (const std::vector<std::string>& names : {ListHistoryFiles(folder), ListSummaryFiles(folder)})
    for (const std::string& file : names) std::remove((folder + "/" + file).c_str());
  std::remove((folder + "/seats").c_str());
#ifdef _WIN32
  _rmdir(folder.c_str());
#else
  rmdir(folder.c_str());
#endif
}

inline std::string FreshHistoryFolder(std::string name) {
  // A parameterised case's name has a slash: one folder, not a folder in another.
  for (char& c : name)
    if (c == '/') c = '-';
  const char* base = std::getenv("TEST_TMPDIR");
#ifdef _WIN32
  // The process's own: ctest runs a suite's cases side by side.
  const std::string root =
      std::string(base ? base : std::getenv("TEMP")) + "\\trv-history-" + std::to_string(_getpid()) + "-" + name;
#else
  const std::string root = std::string(base ? base : "/tmp") + "/trv-history-" + std::to_string(getpid()) + "-" + name;
#endif
  RemoveHistoryFolder(root);
  return root;
}

inline HistoryLine Line(HistoryKind kind, long long time, int32_t session = 0, const std::string& name = "",
                        const std::string& address = "", const std::string& how = "") {
  HistoryLine line = HistoryLine();
  line.kind = kind;
  line.time = time;
  line.sessionId = session;
  line.name = name;
  line.address = address;
  line.how = how;
  return line;
}

// Local time as the report tests need it. The Windows C runtime takes no
// zone rules, only a fixed offset: there UTC works, and the tests that need
// daylight saving skip.
inline void SetTestTimeZone(const char* zone) {
#ifndef _WIN32
  setenv("TZ", zone, 1);
  tzset();
#else
  if (std::string(zone) == "UTC") {
    _putenv("TZ=UTC0");
    _tzset();
  }
#endif
}

// A fresh folder that records on the test's clock from `start` on; empty
// (and *problem) when the recorder cannot start.
inline std::string StartTestHistory(const std::string& name, long long start, std::string* problem) {
  const std::string folder = FreshHistoryFolder(name);
  HistoryClock = TestClock;
  TestNow() = start;
  return StartHistory(folder, 10000, nullptr, problem) ? folder : std::string();
}
