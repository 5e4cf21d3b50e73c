/*
 * Holds the session events that the headless server plugs in. Each join, end, refusal and unserved
 * connection is recorded in the history, counted and logged. Joins and ends are also checked
 * against the seats and mark the status file as changed. Refusals from one address can be held
 * back, and are then reported later through LogHeldBackRefusals.
 */
#include "daemon/linux/session_log.h"

#include <ctime>

#include "daemon/common/refusal_limit.h"
#include "daemon/common/seats.h"
#include "daemon/common/session_counts.h"
#include "daemon/common/session_texts.h"
#include "daemon/history/history_recorder.h"
#include "daemon/linux/log.h"
#include "daemon/linux/not_served_log.h"
#include "daemon/linux/status_file.h"

namespace {
// Logs only when NoteSeatsInUse reports a change: a warning when the seats are all taken, and info
// when one is free again.
void LogSeats(int32_t connected) {
  switch (NoteSeatsInUse(connected)) {
    case SeatsChange::AllTaken:
      LogLine(LogPriority::Warning, AllSeatsTakenText(Seats(), connected));
      break;
    case SeatsChange::OneFree:
      LogLine(LogPriority::Info, SeatFreeText(Seats(), connected));
      break;
    case SeatsChange::None:
      break;
  }
}

void Joined(const SessionRecord& record, int32_t connected) {
  RecordJoined(record);
  CountJoined(record.sessionId, connected, std::time(nullptr));
  LogLine(LogPriority::Info, JoinedText(record, connected));
  LogSeats(connected);
  MarkStatusChanged();
}

void Ended(const SessionRecord& record, SessionEnd why, int32_t connected) {
  RecordLeft(record, why);
  CountEnded(record.sessionId, why);
  // Ends that IsNormalEnd accepts are info; any other end is a warning.
  LogLine(IsNormalEnd(why) ? LogPriority::Info : LogPriority::Warning, EndedText(record, why, connected));
  LogSeats(connected);
  MarkStatusChanged();
}

void Refused(const SessionRecord& record) {
  RecordRefused(record, "version");
  CountRefusedJoin();
  // A zero count means this address's refusal is held back, and no line is logged now.
  const unsigned long count = NoteRefusal(ShownAddress(record), RefusalClockSeconds());
  if (count > 0) LogLine(LogPriority::Warning, RefusedText(record, count));
}

void NotServedEvent(NotServed why) {
  RecordNotServed(why);
  LogNotServed(why);
}
}  // namespace

void LogHeldBackRefusals(const std::string& address, unsigned long count) {
  LogLine(LogPriority::Warning, RefusedText(address, count));
}

// The members follow SessionEvents' order: joined, ended, refused, then not served.
const SessionEvents HeadlessSessionEvents = {Joined, Ended, Refused, NotServedEvent};
