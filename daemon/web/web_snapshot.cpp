/*
 * Fills a WebSnapshot for the page. The standby state, seats, probing standbys and takeovers are
 * read first, with no gate. The session counts, the admitted count and, when withRows is set, one
 * row per connected system are then copied while a HeldGate object is in scope, so the gate is
 * released on whichever return ends the function.
 */
#include "daemon/web/web_snapshot.h"

#include <cstring>

#include "daemon/common/held_gate.h"
#include "daemon/common/seats.h"
#include "daemon/common/standby.h"
#include "net/session_protocol.h"
#include "table/admitted_count.h"
#include "table/connected_systems.h"

namespace {
// Reads a fixed-size char field up to its first NUL, or all Size bytes when there is none, so a
// name that fills its field exactly still comes out whole; for example, char[8] holding "abc\0"
// gives "abc".
template <size_t Size>
std::string FieldText(const char (&field)[Size]) {
  const void* end = std::memchr(field, '\0', Size);
  return std::string(field, end ? static_cast<const char*>(end) - field : Size);
}
}  // namespace

WebSnapshot TakeWebSnapshot(const std::string& host, bool withRows) {
  WebSnapshot shot;
  shot.now = std::time(nullptr);
  shot.host = host;
  shot.version = TRV_VERSION;
  shot.standingByFor = StandingByFor(&shot.stateSince);
  shot.seats = Seats();
  shot.standbys = StandbysSeen(shot.now);
  shot.takeovers = TakeoversSoFar();
  HeldGate gate;
  shot.counts = CopySessionCounts(shot.now);
  // A state time of 0 means none was reported, and it falls back to when the counts started.
  if (shot.stateSince == 0) shot.stateSince = shot.counts.startedAt;
  shot.connected = AdmittedCount.load();
  // Without rows the function returns here, and the gate is released before the table is walked.
  if (!withRows) return shot;
  const std::unordered_map<int32_t, SessionTimes>& times = SessionTimesById();
  shot.rows.reserve(static_cast<size_t>(ConnectedSystemsTable.count));
  for (int32_t i = 0; i < ConnectedSystemsTable.count; ++i) {
    const SessionRecord& record = ConnectedSystemsTable.records[i];
    // joinedAt and lastMessageAt start at 0 (not known) and stay so when the session id has no
    // entry in the times map.
    WebRow row = {FieldText(record.name), FieldText(record.addressText), record.sessionId, 0, 0};
    const auto found = times.find(record.sessionId);
    if (found != times.end()) {
      row.joinedAt = found->second.joinedAt;
      row.lastMessageAt = found->second.lastMessageAt;
    }
    shot.rows.push_back(row);
  }
  return shot;
}
