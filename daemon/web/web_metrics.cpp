/*
 * Writes the server's figures in the Prometheus text exposition format. Family writes the HELP and
 * TYPE lines of a metric, and Sample writes one value line under it, so each family is followed by
 * its samples. Seats and certificate expiry appear only when the snapshot holds a nonzero value.
 */
#include "daemon/web/web_render.h"
#include "daemon/web/web_text.h"

namespace {
void Family(std::string& out, const char* name, const char* type, const char* help) {
  // The help texts are fixed strings here. None holds a line end.
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void Sample(std::string& out, const std::string& nameAndLabels, unsigned long long value) {
  // The name may carry labels in braces, e.g. trvlicman_leaves_total{reason="..."}.
  out += nameAndLabels + " " + std::to_string(value) + "\n";
}
}  // namespace

std::string RenderMetrics(const WebSnapshot& shot) {
  const SessionCounts& counts = shot.counts;
  std::string out;
  Family(out, "trvlicman_connected_workstations", "gauge", "Workstations connected now.");
  Sample(out, "trvlicman_connected_workstations", static_cast<unsigned long long>(shot.connected));
  // Without a seats setting the family is left out rather than reported as 0.
  if (shot.seats) {
    Family(out, "trvlicman_seats", "gauge", "Workstations the site is licensed for (the seats setting).");
    Sample(out, "trvlicman_seats", static_cast<unsigned long long>(shot.seats));
  }
  Family(out, "trvlicman_joins_total", "counter", "Workstations admitted since the start.");
  Sample(out, "trvlicman_joins_total", counts.joins);
  Family(out, "trvlicman_leaves_total", "counter",
         "Sessions ended since the start, by how: exit message, silence, or a connection error.");
  // One sample per leave reason 0 to 2, all under the one family.
  for (int reason = 0; reason < 3; ++reason) {
    Sample(out, std::string("trvlicman_leaves_total{reason=\"") + LeaveReasonLabel(static_cast<LeaveReason>(reason)) +
                    "\"}",
           counts.leaves[reason]);
  }
  Family(out, "trvlicman_refused_joins_total", "counter", "Joins refused for another version since the start.");
  Sample(out, "trvlicman_refused_joins_total", counts.refusedJoins);
  Family(out, "trvlicman_connections_not_served_total", "counter",
         "Connections not served for lack of descriptors, buffers or memory since the start.");
  Sample(out, "trvlicman_connections_not_served_total", counts.notServed);
  Family(out, "trvlicman_standing_by", "gauge", "1 while another server serves the network and this one stands by.");
  // 0 while serving, 1 while standing by.
  Sample(out, "trvlicman_standing_by", shot.standingByFor.empty() ? 0 : 1);
  Family(out, "trvlicman_standby_servers", "gauge", "Standby servers that probed this one in the last 120 s.");
  Sample(out, "trvlicman_standby_servers", shot.standbys.size());
  Family(out, "trvlicman_takeovers_total", "counter", "Times this server took over from another one since the start.");
  Sample(out, "trvlicman_takeovers_total", shot.takeovers.count);
  Family(out, "trvlicman_build_info", "gauge", "The server's version; always 1.");
  // The version goes through MetricLabelValue before it goes into the label's quotes.
  Sample(out, "trvlicman_build_info{version=\"" + MetricLabelValue(shot.version) + "\"}", 1);
  // Zero means no HTTPS certificate is known, so the family is left out.
  if (shot.certificateNotAfter) {
    Family(out, "trvlicman_web_certificate_expiry_timestamp_seconds", "gauge",
           "When the status page's HTTPS certificate expires, in seconds since unix epoch.");
    Sample(out, "trvlicman_web_certificate_expiry_timestamp_seconds",
           static_cast<unsigned long long>(shot.certificateNotAfter));
  }
  Family(out, "process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
  // The session counts' start time, in seconds.
  Sample(out, "process_start_time_seconds", static_cast<unsigned long long>(counts.startedAt));
  return out;
}
