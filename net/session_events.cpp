#include "net/session_events.h"

#include "platform/sockets.h"

static SessionEvents Plugged = {nullptr, nullptr, nullptr};

void PlugInSessionEvents(const SessionEvents& events) { Plugged = events; }

void ReportSessionJoined(const SessionRecord& record, int32_t connected) {
  if (Plugged.joined) Plugged.joined(record, connected);
}

void ReportSessionEnded(const SessionRecord& record, SessionEnd why, int32_t connected) {
  if (Plugged.ended) Plugged.ended(record, why, connected);
}

void ReportJoinRefusedForVersion(const SessionRecord& record) {
  if (Plugged.refusedForVersion) Plugged.refusedForVersion(record);
}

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
