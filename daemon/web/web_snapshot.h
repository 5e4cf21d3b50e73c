// What the page shows, copied under MessageGate in one go and rendered
// afterwards without it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "daemon/common/session_counts.h"
#include "daemon/common/standby.h"
#include "daemon/common/standbys_seen.h"

struct WebRow {
  std::string name;     // as the workstation sent it (Windows-1252)
  std::string address;  // dotted IPv4
  int32_t sessionId;
  std::time_t joinedAt;       // 0: not known
  std::time_t lastMessageAt;  // 0: not known
};

struct WebSnapshot {
  std::time_t now;
  std::string host;
  std::string version;
  std::string standingByFor;  // "" while serving
  std::time_t stateSince;     // when serving or standing by began
  int32_t connected;
  long seats;                       // 0: not known
  std::vector<StandbySeen> standbys;  // those that probed in the last 2 min
  Takeovers takeovers;
  SessionCounts counts;
  std::vector<WebRow> rows;   // in admission order
  // The page's HTTPS certificate, from the site ("" and 0: none).
  std::string certificateFingerprint;
  long long certificateNotAfter = 0;
};

// Copies the counts, the times and (withRows) the table under MessageGate;
// the gate is released however the copy ends (std::bad_alloc passes on after
// it). What needs no rows (the metrics, the status JSON) holds the gate only
// for the counts, whatever the table's size.
WebSnapshot TakeWebSnapshot(const std::string& host, bool withRows = true);
