/*
 * Gives the status and the list of workstations as JSON, written out by hand from a WebSnapshot.
 * Each object ends with a newline. A time of zero becomes null rather than a date, and so do
 * figures that do not apply, such as the seats when none are set or the last takeover when there
 * was none.
 */
#include "daemon/web/web_render.h"
#include "daemon/web/web_text.h"

namespace {
// Zero stands for no time.
std::string TimeOrNull(std::time_t when) { return when ? "\"" + UtcTimeText(when) + "\"" : "null"; }
}  // namespace

std::string RenderStatusJson(const WebSnapshot& shot) {
  const SessionCounts& counts = shot.counts;
  std::string out = "{";
  // An empty standingByFor means this server serves. Any other value names the server it stands by
  // for.
  out += "\"state\":" + std::string(shot.standingByFor.empty() ? "\"serving\"" : "\"standing-by\"");
  out += ",\"standingByFor\":" + (shot.standingByFor.empty() ? std::string("null") : JsonString(shot.standingByFor));
  out += ",\"stateSince\":" + TimeOrNull(shot.stateSince);
  out += ",\"startedAt\":" + TimeOrNull(counts.startedAt);
  out += ",\"version\":" + JsonString(shot.version);
  out += ",\"host\":" + JsonString(shot.host);
  out += ",\"connected\":" + std::to_string(shot.connected);
  out += ",\"peakToday\":" + std::to_string(counts.peakToday);
  out += ",\"peakTodayAt\":" + TimeOrNull(counts.peakTodayAt);
  out += ",\"joins\":" + std::to_string(counts.joins);
  out += ",\"leaves\":{";
  // One key per leave reason 0 to 2, named by LeaveReasonLabel, each with its count.
  for (int reason = 0; reason < 3; ++reason) {
    if (reason) out += ",";
    out += "\"" + std::string(LeaveReasonLabel(static_cast<LeaveReason>(reason))) +
           "\":" + std::to_string(counts.leaves[reason]);
  }
  out += "}";
  out += ",\"refusedJoins\":" + std::to_string(counts.refusedJoins);
  out += ",\"connectionsNotServed\":" + std::to_string(counts.notServed);
  // Zero seats means the setting is absent, which gives null.
  out += ",\"seats\":" + (shot.seats ? std::to_string(shot.seats) : std::string("null"));
  out += ",\"standbys\":[";
  for (size_t i = 0; i < shot.standbys.size(); ++i) {
    if (i) out += ",";
    out += "{\"address\":" + JsonString(shot.standbys[i].address) +
           ",\"lastProbeAt\":" + TimeOrNull(shot.standbys[i].lastProbeAt) + "}";
  }
  out += "]";
  out += ",\"takeovers\":" + std::to_string(shot.takeovers.count);
  // lastTakeover is null until the first takeover.
  out += ",\"lastTakeover\":" + (shot.takeovers.count ? "{\"from\":" + JsonString(shot.takeovers.lastFrom) +
                                                           ",\"at\":" + TimeOrNull(shot.takeovers.lastAt) + "}"
                                                     : std::string("null"));
  out += ",\"time\":" + TimeOrNull(shot.now);
  return out + "}\n";
}

std::string RenderWorkstationsJson(const WebSnapshot& shot) {
  std::string out = "{\"workstations\":[";
  bool first = true;
  for (const WebRow& row : shot.rows) {
    // Each workstation goes on its own line, with the comma before every one but the first. With
    // no rows the answer is {"workstations":[]}.
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"name\":" + JsonString(NameUtf8(row.name));
    out += ",\"address\":" + JsonString(row.address);
    out += ",\"sessionId\":" + std::to_string(row.sessionId);
    out += ",\"joinedAt\":" + TimeOrNull(row.joinedAt);
    out += ",\"lastMessageAt\":" + TimeOrNull(row.lastMessageAt) + "}";
  }
  return out + "]}\n";
}
