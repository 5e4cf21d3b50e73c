// The usage history as read back: the sessions with their start and end,
// refused joins and the gaps in the recording.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "daemon/history/history_line.h"

struct HistorySession {
  int name;       // index into HistoryData::names
  int address;    // index into HistoryData::addresses
  long long join;
  long long leave;
  bool joined;    // joined then; false when only known to be open (from a gap's end on)
};

struct HistoryGap {
  long long from;
  long long to;
};

// A minute past the day's limit: counted, its sessions not kept one by one.
struct HistoryCount {
  long long time;
  int joins;
  int refused;
  int peak;
  long long peakAt;
};

struct HistoryData {
  std::vector<std::string> names;
  std::vector<std::string> addresses;
  std::vector<HistorySession> sessions;  // by join time
  std::vector<long long> refused;
  std::vector<HistoryGap> gaps;
  std::vector<HistoryCount> counts;
};

// Each whole and sound line of the file, in order, read a piece at a time; a
// torn last line is left out. False when the file cannot be opened.
bool ForEachHistoryLine(const std::string& path, const std::function<void(const HistoryLine&)>& take);

// Reads what touches [from, to) (seconds since 1970). Sessions still open
// end at now when the server wrote within the last two minutes, else at
// its last line (it ended without closing them).
void ReadHistory(const std::string& folder, long long from, long long to, long long now, HistoryData* data);
