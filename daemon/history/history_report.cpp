/*
 * Turns the recorded history into CSV reports. The bounds vector from PeriodBounds is shared by
 * every step: it starts at from and ends at to, and period p is [bounds[p], bounds[p+1]).
 * SummariesFor picks the day summaries that can stand in for whole UTC days and sets rawFrom where
 * the raw lines must take over. PeriodFiguresOf merges summary hours before that point with
 * sessions, refusals, counted minutes and gaps after it. PeriodReportCsv and WorkstationReport
 * then write the rows.
 */
#include "daemon/history/history_report.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "daemon/history/history_files.h"
#include "daemon/history/local_time.h"

namespace {
const char LineEnd[] = "\r\n";

// Two decimals, e.g. 5400 seconds gives "1.50".
std::string Hours(long long seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(seconds) / 3600.0);
  return text;
}

// upper_bound finds the first bound past time, and one less is its period. E.g. bounds {0, 3600,
// 7200} and time 3600 give period 1. Callers keep time in [bounds.front(), bounds.back()).
size_t PeriodOf(const std::vector<long long>& bounds, long long time) {
  return static_cast<size_t>(std::upper_bound(bounds.begin(), bounds.end(), time) - bounds.begin()) - 1;
}

// Seconds shared by [from, to) and [start, end), 0 when they do not meet. E.g. [0, 3600) and
// [3000, 5000) share 600.
long long Overlap(long long from, long long to, long long start, long long end) {
  const long long a = std::max(from, start), b = std::min(to, end);
  return b > a ? b - a : 0;
}

// Sorting orders steps by time only, so the order of steps within one second is not fixed; the
// sweep applies a whole second at once.
struct Step {
  long long time;
  int change;
  bool operator<(const Step& other) const { return time < other.time; }
};
}  // namespace

// The first period starts at from itself, even mid-day. Day steps go to the next local midnight,
// so a day across a clock change lasts 23 or 25 hours.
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
  // With from >= to, only to is pushed, and there are no periods.
  bounds.push_back(to);
  return bounds;
}

// With no usable summary, *rawFrom stays at the first bound, and the lines cover the whole range.
std::vector<DaySummary> SummariesFor(const std::string& folder, const std::vector<long long>& bounds, long long* rawFrom) {
  std::vector<DaySummary> summaries;
  *rawFrom = bounds.front();
  for (long long bound : bounds) {
    // PeriodFiguresOf puts each summed-up hour whole into one period. A boundary such as 05:30
    // UTC, from a zone offset by a half hour, would split one.
    if (bound % 3600 != 0) return summaries;
  }
  const long long to = bounds.back();
  const std::vector<std::string> files = ListHistoryFiles(folder);
  if (files.empty()) return summaries;
  // binary_search below takes the list as sorted by name, and the first 10 characters of a name
  // are its YYYY-MM-DD day.
  const std::string lastDay = files.back().substr(0, 10);
  // Starts at the UTC midnight of the first bound, which may lie before from. PeriodFiguresOf
  // skips the hours before from.
  for (long long day = UtcDayStart(bounds.front()); day < to; day += 86400) {
    // The last file may still grow; what follows it is not written yet.
    const std::string name = UtcDay(day);
    if (name >= lastDay) break;
    DaySummary summary = DaySummary();
    summary.dayStart = day;
    if (std::binary_search(files.begin(), files.end(), name + HistoryFileSuffix)) {
      // A missing or void summary ends the run here, so the lines take over from this day and the
      // summaries never leave a day out.
      if (!ReadDaySummary(folder, day, &summary)) break;
    } else {
      // No file: nothing happened that day (open sessions write every minute).
      for (int h = 0; h < 24; ++h) summary.hours[h].peakAt = day + h * 3600LL;
    }
    summaries.push_back(summary);
    *rawFrom = std::min(to, day + 86400);
  }
  return summaries;
}

// Quoted for a comma, a quote, CR, LF, or a leading or trailing space, with inner quotes doubled:
// a"b becomes "a""b".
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

std::vector<PeriodFigures> PeriodFiguresOf(const HistoryData& data, const std::vector<long long>& bounds,
                                           const std::vector<DaySummary>& summaries, long long rawFrom) {
  const size_t count = bounds.size() - 1;
  const long long from = bounds.front(), to = bounds.back();
  // With the default rawFrom of 0, everything comes from data.
  const long long rawStart = std::max(from, rawFrom);
  std::vector<int> peak(count, 0), joins(count, 0), workstations(count, 0), refused(count, 0);
  std::vector<long long> peakAt(count, 0), seconds(count, 0), unrecorded(count, 0);
  std::vector<bool> partial(count, false);
  std::vector<int> summaryPeak(count, 0);
  std::vector<long long> summaryPeakAt(count, 0);
  // Names from the summaries and from the lines, counted once per period.
  std::unordered_map<std::string, int> nameIds;
  std::vector<long long> lastCounted;  // by name id: the last period it was counted in
  // Ids go by first sight, shared by the summary names and the line names, so a workstation found
  // in both counts once per period.
  auto nameId = [&](const std::string& name) {
    const auto found = nameIds.emplace(name, static_cast<int>(lastCounted.size()));
    if (found.second) lastCounted.push_back(-1);
    return found.first->second;
  };

  for (const DaySummary& day : summaries) {
    std::vector<int> ids;
    for (const std::string& name : day.names) ids.push_back(nameId(name));
    for (int h = 0; h < 24; ++h) {
      const long long hourStart = day.dayStart + h * 3600LL;
      // Hours from rawStart on come from the lines, so no hour is counted twice.
      if (hourStart < from || hourStart >= rawStart) continue;
      const size_t p = PeriodOf(bounds, hourStart);
      const HourFigures& f = day.hours[h];
      // Hours come in time order, so the strict > keeps the earlier hour on a tie.
      if (f.peak > summaryPeak[p]) {
        summaryPeak[p] = f.peak;
        summaryPeakAt[p] = f.peakAt;
      }
      joins[p] += f.joins;
      refused[p] += f.refused;
      seconds[p] += f.seconds;
      unrecorded[p] += f.unrecorded;
      if (f.partial) partial[p] = true;
      for (size_t n = 0; n < ids.size(); ++n) {
        // Bit h of this name's mask. Periods only grow as the hours go on, so lastCounted < p
        // means the name is not yet counted in p.
        if ((day.hourMasks[n] >> h & 1) && lastCounted[ids[n]] < static_cast<long long>(p)) {
          ++workstations[p];
          lastCounted[ids[n]] = static_cast<long long>(p);
        }
      }
    }
  }

  std::vector<int> ids;
  for (const std::string& name : data.names) ids.push_back(nameId(name));
  std::vector<Step> steps;
  steps.reserve(data.sessions.size() * 2);
  for (const HistorySession& session : data.sessions) {
    // A join counts only when it falls inside [rawStart, to).
    if (session.joined && session.join >= rawStart && session.join < to) ++joins[PeriodOf(bounds, session.join)];
    const long long start = std::max(session.join, rawStart), end = std::min(session.leave, to);
    // A session of no length inside the range still counts its workstation in its period, but adds
    // no seconds and no steps.
    if (end <= start && !(session.join == session.leave && session.join >= rawStart && session.join < to)) continue;
    const size_t first = PeriodOf(bounds, start);
    // end is exclusive. A session ending exactly at bounds[2] reaches only up to period 1.
    const size_t last = end > start ? PeriodOf(bounds, end - 1) : first;
    // Sessions come by join time, so a name's periods counted so far are
    // all those up to lastCounted from this session's first on.
    long long& counted = lastCounted[ids[session.name]];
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
  // When a period has no steps, its peak time is its start.
  peakAt[0] = bounds[0];
  for (size_t i = 0; i < steps.size();) {
    const long long time = steps[i].time;
    // A period the sweep enters starts with the count carried over, at its start.
    while (p + 1 < count && time >= bounds[p + 1]) {
      ++p;
      peak[p] = connected;
      peakAt[p] = bounds[p];
    }
    // Everything at one second at once: a period that starts then starts
    // with what that second leaves.
    for (; i < steps.size() && steps[i].time == time; ++i) connected += steps[i].change;
    // At a period's first second, the level after that second replaces the carried one, even when
    // lower. E.g. 3 carried and 2 leaving at the boundary give a peak of 1.
    if (time == bounds[p] || connected > peak[p]) {
      peak[p] = connected;
      peakAt[p] = time;
    }
  }
  // Periods after the last step hold the final level throughout.
  while (p + 1 < count) {
    ++p;
    peak[p] = connected;
    peakAt[p] = bounds[p];
  }
  // The summaries' hours lie before rawStart, so their peak time is the earlier one.
  for (size_t q = 0; q < count; ++q) {
    // The summed-up hours come first: on a tie theirs is the earlier time.
    if (summaryPeak[q] > 0 && summaryPeak[q] >= peak[q]) {
      peak[q] = summaryPeak[q];
      peakAt[q] = summaryPeakAt[q];
    }
  }
  for (long long time : data.refused) {
    if (time >= rawStart && time < to) ++refused[PeriodOf(bounds, time)];
  }
  // The counted minutes saw every workstation, kept or not; on a tie the earlier time.
  for (const HistoryCount& minute : data.counts) {
    if (minute.time < rawStart || minute.time >= to) continue;
    const size_t q = PeriodOf(bounds, minute.time);
    joins[q] += minute.joins;
    refused[q] += minute.refused;
    // Counted minutes mean not every session was kept, so the period is marked partly recorded.
    partial[q] = true;
    if (minute.peak > peak[q] || (minute.peak == peak[q] && minute.peak > 0 && minute.peakAt < peakAt[q])) {
      peak[q] = minute.peak;
      peakAt[q] = minute.peakAt;
    }
  }
  // Each gap is clipped to each period from rawStart on; summed-up hours already hold their own
  // unrecorded seconds.
  for (const HistoryGap& gap : data.gaps) {
    for (size_t q = 0; q < count; ++q)
      unrecorded[q] += Overlap(std::max(bounds[q], rawStart), bounds[q + 1], gap.from, gap.to);
  }

  std::vector<PeriodFigures> periods(count);
  for (size_t q = 0; q < count; ++q) {
    // Seats stay 0 and not reached here; AddSeatsInForce fills them in afterwards.
    periods[q] = PeriodFigures{bounds[q],       peak[q],    peakAt[q],  joins[q],     workstations[q],
                               refused[q], seconds[q], unrecorded[q], partial[q], 0,     false};
  }
  return periods;
}

// peak_at is empty when the peak is 0. When the seats are 0, both seat columns are empty.
std::string PeriodReportCsv(const std::vector<PeriodFigures>& periods) {
  std::string csv = "period_start,peak_connected,peak_at,joins,workstations,refused_joins,workstation_hours,"
                    "unrecorded_hours,partly_recorded,seats,peak_reached_seats";
  csv += LineEnd;
  for (const PeriodFigures& p : periods) {
    csv += LocalIsoTimeText(p.start) + ',' + std::to_string(p.peak) + ',' +
           (p.peak > 0 ? LocalIsoTimeText(p.peakAt) : std::string()) + ',' + std::to_string(p.joins) + ',' +
           std::to_string(p.workstations) + ',' + std::to_string(p.refused) + ',' + Hours(p.seconds) + ',' +
           Hours(p.unrecorded) + ',' + (p.partial ? '1' : '0') + ',' +
           (p.seats ? std::to_string(p.seats) + ',' + (p.seatsReached ? '1' : '0') : std::string(",")) + LineEnd;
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
    // A session counts when it touches [from, to). One with no length that lies exactly at from
    // counts too.
    if (session.join >= to || (session.leave <= from && !(session.join == session.leave && session.join >= from)))
      continue;
    Workstation& row = rows[session.name];
    if (row.sessions == 0 || session.join < row.first) row.first = session.join;
    // >= lets a later session with the same join time give the address.
    if (row.sessions == 0 || session.join >= row.lastJoin) {
      row.lastJoin = session.join;
      row.address = session.address;
    }
    // The last leave may lie past to, while the hours are clipped to the range.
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
    // Only rows with sessions are printed, and each of those took its address from a session.
    csv += CsvField(data.names[i]) + ',' + CsvField(data.addresses[row.address]) + ',' + std::to_string(row.sessions) +
           ',' + Hours(row.seconds) + ',' + LocalIsoTimeText(row.first) + ',' + LocalIsoTimeText(row.last) + LineEnd;
  }
  return csv;
}
