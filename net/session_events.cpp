#include "net/session_events.h"

#include "platform/sockets.h"

static SessionEvents Plugged = {};

void PlugInSessionEvents(const SessionEvents& events) { Plugged = events; }

// A report that fails (a log line without memory) is lost; the session it
// reports on goes on as if it had been made.
template <class Report, class... Arguments>
static void Deliver(Report report, const Arguments&... arguments) {
  if (!report) return;
  try {
    report(arguments...);
  } catch (...) {
  }
}

void ReportSessionJoined(const SessionRecord& record, int32_t connected) { Deliver(Plugged.joined, record, connected); }

void ReportSessionEnded(const SessionRecord& record, SessionEnd why, int32_t connected) {
  Deliver(Plugged.ended, record, why, connected);
}

void ReportJoinRefusedForVersion(const SessionRecord& record) { Deliver(Plugged.refusedForVersion, record); }

void ReportConnectionNotServed(NotServed why) { Deliver(Plugged.notServed, why); }

static void (*SessionMessageReport)(const SessionRecord& record) = nullptr;

void PlugInSessionMessage(void (*report)(const SessionRecord& record)) { SessionMessageReport = report; }

void ReportSessionMessage(const SessionRecord& record) { Deliver(SessionMessageReport, record); }

static void (*ListenerEndedReport)(int error) = nullptr;

void PlugInListenerEnded(void (*report)(int error)) { ListenerEndedReport = report; }

void ReportListenerEnded(int error) { Deliver(ListenerEndedReport, error); }

SessionEnd FailedReceiveEnd(int received, int error) {
  if (received == 0) return SessionEnd::ConnectionClosed;
#ifdef _WIN32
  if (error == WSAETIMEDOUT) return SessionEnd::Silence;
#else
  // SO_RCVTIMEO runs out as EAGAIN, which some systems spell EWOULDBLOCK.
  if (error == EAGAIN || error == EWOULDBLOCK) return SessionEnd::Silence;
#endif
  return SessionEnd::ConnectionClosed;
}
