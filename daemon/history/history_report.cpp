#include "daemon/history/history_report.h"

#include <algorithm>
#include <cstdio>

#include "daemon/history/local_time.h"

namespace {
const char LineEnd[] = "\r\n";

std::string Hours(long long seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(seconds) / 3600.0);
  return text;
}

size_t PeriodOf(const std::vector<long long>& bounds, long long time) {
  return static_cast<size_t>(std::upper_bound(bounds.begin(), bounds.end(), time) - bounds.begin()) - 1;
}

long long Overlap(long long from, long long to, long long start, long long end) {
  const long long a = std::max(from, start), b = std::min(to, end);
  return b > a ? b - a : 0;
}

struct Step {
  long long time;
  int change;
  bool operator<(const Step& other) const { return time < other.time; }
};
}  // namespace

std::vector<long long> PeriodBounds(long long from, long long to, ReportPeriod by) {
  std::vector<long long> bounds;
  long long at = from;
  while (at < to) {
    bounds.push_back(at);
    switch (by) {
      case ReportPeriod::Hour: at = at + 3600; break;
      case ReportPeriod::Day: at = StartOfLocalDay(at, 1); break;
      case ReportPeriod::Week: at = NextLocalMonday(at); break;
      case ReportPeriod::Month: at = NextLocalMonth(at); break;
    }
  }
  bounds.push_back(to);
  return bounds;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || (text.front() != ' ' && text.back() != ' ')))
    return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string PeriodReport(const HistoryData& data, const std::vector<long long>& bounds) {
  const size_t count = bounds.size() - 1;
  const long long from = bounds.front(), to = bounds.back();
  std::vector<int> peak(count, 0), joins(count, 0), workstations(count, 0), refused(count, 0);
  std::vector<long long> peakAt(count, 0), seconds(count, 0), unrecorded(count, 0);
  std::vector<long long> lastCounted(data.names.size(), -1);  // the last period a name was counted in
  std::vector<Step> steps;
  steps.reserve(data.sessions.size() * 2);

  for (const HistorySession& session : data.sessions) {
    if (session.joined && session.join >= from && session.join < to) ++joins[PeriodOf(bounds, session.join)];
    const long long start = std::max(session.join, from), end = std::min(session.leave, to);
    if (end <= start && !(session.join == session.leave && session.join >= from && session.join < to)) continue;
    const size_t first = PeriodOf(bounds, start);
    const size_t last = end > start ? PeriodOf(bounds, end - 1) : first;
    // Sessions come by join time, so a name's periods counted so far are
    // all those up to lastCounted from this session's first on.
    long long& counted = lastCounted[session.name];
    for (size_t p = first; p <= last; ++p) {
      if (static_cast<long long>(p) > counted) ++workstations[p];
      seconds[p] += Overlap(bounds[p], bounds[p + 1], start, end);
    }
    counted = std::max(counted, static_cast<long long>(last));
    if (end > start) {
      steps.push_back(Step{start, 1});
      steps.push_back(Step{end, -1});
    }
  }
  std::sort(steps.begin(), steps.end());
  int connected = 0;
  size_t p = 0;
  peakAt[0] = bounds[0];
  for (size_t i = 0; i < steps.size();) {
    const long long time = steps[i].time;
    while (p + 1 < count && time >= bounds[p + 1]) {
      ++p;
      peak[p] = connected;
      peakAt[p] = bounds[p];
    }
    // Everything at one second at once: a period that starts then starts
    // with what that second leaves.
    for (; i < steps.size() && steps[i].time == time; ++i) connected += steps[i].change;
    if (time == bounds[p] || connected > peak[p]) {
      peak[p] = connected;
      peakAt[p] = time;
    }
  }
  while (p + 1 < count) {
    ++p;
    peak[p] = connected;
    peakAt[p] = bounds[p];
  }
  for (long long time : data.refused) {
    if (time >= from && time < to) ++refused[PeriodOf(bounds, time)];
  }
  for (const HistoryGap& gap : data.gaps) {
    for (size_t q = 0; q < count; ++q) unrecorded[q] += Overlap(bounds[q], bounds[q + 1], gap.from, gap.to);
  }

  std::string csv = "period_start,peak_connected,peak_at,joins,workstations,refused_joins,workstation_hours,unrecorded_hours";
  csv += LineEnd;
  for (size_t q = 0; q < count; ++q) {
    csv += LocalTimeText(bounds[q]) + ',' + std::to_string(peak[q]) + ',' +
           (peak[q] > 0 ? LocalTimeText(peakAt[q]) : std::string()) + ',' + std::to_string(joins[q]) + ',' +
           std::to_string(workstations[q]) + ',' + std::to_string(refused[q]) + ',' + Hours(seconds[q]) + ',' +
           Hours(unrecorded[q]) + LineEnd;
  }
  return csv;
}

std::string WorkstationReport(const HistoryData& data, long long from, long long to) {
  struct Workstation {
    int address = -1;
    long long lastJoin = 0;
    int sessions = 0;
    long long seconds = 0;
    long long first = 0;
    long long last = 0;
  };
  std::vector<Workstation> rows(data.names.size());
  for (const HistorySession& session : data.sessions) {
    if (session.join >= to || (session.leave <= from && !(session.join == session.leave && session.join >= from)))
      continue;
    Workstation& row = rows[session.name];
    if (row.sessions == 0 || session.join < row.first) row.first = session.join;
    if (row.sessions == 0 || session.join >= row.lastJoin) {
      row.lastJoin = session.join;
      row.address = session.address;
    }
    row.last = std::max(row.last, session.leave);
    ++row.sessions;
    row.seconds += Overlap(from, to, session.join, session.leave);
  }
  std::vector<size_t> order;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].sessions > 0) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return data.names[a] < data.names[b]; });
  std::string csv = "name,last_address,sessions,hours,first_seen,last_seen";
  csv += LineEnd;
  for (size_t i : order) {
    const Workstation& row = rows[i];
    csv += CsvField(data.names[i]) + ',' + CsvField(data.addresses[row.address]) + ',' + std::to_string(row.sessions) +
           ',' + Hours(row.seconds) + ',' + LocalTimeText(row.first) + ',' + LocalTimeText(row.last) + LineEnd;
  }
  return csv;
}
