/*
 * Holds the session statistics in file-level state that is changed under MessageGate. Joins and
 * leaves update the counts, the per-session time table and today's peak. The not-served count is
 * an atomic that the accept thread increments. StartSessionCounting registers NoteMessage so that
 * each message refreshes its session's last-message time. CopySessionCounts first rolls the peak
 * over to the current local day, then merges the atomic into the copy.
 */
#include "daemon/common/session_counts.h"

#include <atomic>

namespace {
// Changed under MessageGate, but for the count of connections not served,
// which the accept thread makes without it.
SessionCounts Counts = {};
std::atomic<unsigned long long> NotServedCount(0);
std::unordered_map<int32_t, SessionTimes> Times;
long PeakDay = -1;  // the local day Counts.peakToday belongs to

long LocalDay(std::time_t when) {
  std::tm local = {};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  // The year times 1000 plus the day of the year (below 1000) gives each local day its own number.
  return (local.tm_year + 1900L) * 1000L + local.tm_yday;
}

// A new day starts its peak from the count connected at its start.
void RollPeakDay(std::time_t now, int32_t connectedNow) {
  const long today = LocalDay(now);
  if (today == PeakDay) return;
  PeakDay = today;
  Counts.peakToday = connectedNow;
  Counts.peakTodayAt = connectedNow > 0 ? now : 0;
}

void NoteMessage(const SessionRecord& record) {
  const auto found = Times.find(record.sessionId);
  if (found != Times.end()) found->second.lastMessageAt = std::time(nullptr);
}
}  // namespace

LeaveReason LeaveReasonOf(SessionEnd why) {
  switch (why) {
    case SessionEnd::ExitMessage:
      return LeaveReason::Exit;
    case SessionEnd::Silence:
      return LeaveReason::Silence;
    default:
      return LeaveReason::Error;
  }
}

const char* LeaveReasonLabel(LeaveReason reason) {
  static const char* const labels[] = {"exit", "silence", "error"};
  return labels[static_cast<int>(reason)];
}

void StartSessionCounting(std::time_t now) {
  Counts.startedAt = now;
  PlugInSessionMessage(NoteMessage);
}

void CountJoined(int32_t sessionId, int32_t connected, std::time_t now) {
  ++Counts.joins;
  Times[sessionId] = {now, now};
  // The roll uses the count before this join. If 5 are connected at a new day and a sixth joins,
  // today's peak starts at 5 and is then raised to 6.
  RollPeakDay(now, connected - 1);
  if (connected > Counts.peakToday) {
    Counts.peakToday = connected;
    Counts.peakTodayAt = now;
  }
}

void CountEnded(int32_t sessionId, SessionEnd why) {
  ++Counts.leaves[static_cast<int>(LeaveReasonOf(why))];
  Times.erase(sessionId);
}

void CountRefusedJoin() { ++Counts.refusedJoins; }

void CountNotServed() { NotServedCount.fetch_add(1); }

SessionCounts CopySessionCounts(std::time_t now) {
  RollPeakDay(now, static_cast<int32_t>(Times.size()));
  SessionCounts copy = Counts;
  copy.notServed = NotServedCount.load();
  return copy;
}

const std::unordered_map<int32_t, SessionTimes>& SessionTimesById() { return Times; }

void ResetSessionCounts() {
  Counts = SessionCounts();
  NotServedCount.store(0);
  Times.clear();
  PeakDay = -1;
}
