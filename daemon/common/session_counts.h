// What happened to the sessions since the start, for the status page and
// the metrics: joins, leaves by reason, refused joins, connections not
// served, today's highest count, and when each connected session joined and
// sent its last message. Each edition calls the Count... functions from its
// session events; StartSessionCounting plugs in the message times.
#pragma once

#include <cstdint>
#include <ctime>
#include <unordered_map>

#include "net/session_events.h"

// Why a session left, as the metrics label it.
enum class LeaveReason { Exit, Silence, Error };
LeaveReason LeaveReasonOf(SessionEnd why);
const char* LeaveReasonLabel(LeaveReason reason);  // "exit", "silence", "error"

struct SessionTimes {
  std::time_t joinedAt;
  std::time_t lastMessageAt;
};

struct SessionCounts {
  std::time_t startedAt;
  unsigned long long joins;
  unsigned long long leaves[3];  // by LeaveReason
  unsigned long long refusedJoins;
  unsigned long long notServed;
  int32_t peakToday;          // the highest count since local midnight (or the start)
  std::time_t peakTodayAt;    // when it was first reached; 0 before any join today
};

// Records the process's start; plugs in the sessions' message times.
void StartSessionCounting(std::time_t now);

// Called under MessageGate (the session events), except CountNotServed.
void CountJoined(int32_t sessionId, int32_t connected, std::time_t now);
void CountEnded(int32_t sessionId, SessionEnd why);
void CountRefusedJoin();
void CountNotServed();  // any thread

// A copy; take it under MessageGate together with the table, so that the
// times match the rows. Peak of today as seen at now.
SessionCounts CopySessionCounts(std::time_t now);
// The join and last-message times by session id (under MessageGate).
const std::unordered_map<int32_t, SessionTimes>& SessionTimesById();

// Tests: everything back to zero.
void ResetSessionCounts();
