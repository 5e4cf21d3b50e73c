// One line of the usage history: a letter for what happened, the time in
// seconds since 1970 (UTC), the fields, and a checksum of all that, so that a
// reader can tell a whole line from a torn or damaged one and skip it.
#pragma once

#include <cstdint>
#include <string>

enum class HistoryKind : char {
  Start = 'S',      // the server started recording
  Stop = 'E',       // the server stopped; its sessions were closed before it
  Joined = 'J',     // session, address, name
  Left = 'L',       // session, how
  Carried = 'C',    // session, address, name, since: open at the head of a file or after a gap
  Refused = 'R',    // address, reason
  NotServed = 'N',  // reason
  Alive = 'T',      // the server still runs (sessions open)
  Gap = 'G',        // nothing was recorded from `since` until this line
  Counted = 'K'     // joins, refused, peak, peakAt: a minute (from `time`) past the day's limit
};

struct HistoryLine {
  HistoryKind kind;
  long long time;
  int32_t sessionId;
  std::string address;  // as the log shows it: UTF-8, escaped, never a tab or line end
  std::string name;
  std::string how;      // Left: exit, silence, error, stop; Refused and NotServed: the reason
  long long since;      // Carried, Gap
  // Counted: what the minute held beyond the lines kept of it. peak counts
  // every workstation connected, kept or not.
  int joins;
  int refused;
  int peak;
  long long peakAt;
};

// The line with its checksum and '\n'.
std::string EncodeHistoryLine(const HistoryLine& line);
// text: one line without its '\n'. False for a line that is not whole and
// sound. Sets only the fields the line has: a reader may reuse one HistoryLine.
bool DecodeHistoryLine(const char* text, size_t length, HistoryLine* line);
