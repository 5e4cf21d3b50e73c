/*
 * Turns request values into a usage report range, renders a report's periods as JSON, and reads
 * the two chart series from the history folder. Day boundaries come from the local-day helpers, so
 * every range runs from one local midnight, or hour start, to another.
 */
#include "daemon/web/web_usage.h"

#include <cstdio>

#include "daemon/history/local_time.h"
#include "daemon/history/usage.h"
#include "daemon/web/web_text.h"

namespace {
// Takes the date part, the first ten characters, of the local ISO time text.
std::string DateOf(long long time) { return LocalIsoTimeText(time).substr(0, 10); }

// Gives seconds as hours with two decimals; for example, 5400 gives "1.50".
std::string HoursNumber(long long seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(seconds) / 3600.0);
  return text;
}
}  // namespace

bool MakeUsageQuery(const std::string& from, const std::string& to, const std::string& by, long long now,
                    UsageQuery* query, std::string* problem) {
  const long long today = StartOfLocalDay(now);
  // By default the range runs from the local day 29 days before today through today, both
  // included, which makes 30 days.
  long long first = StartOfLocalDay(today, -29), last = today;
  if (!from.empty() && !ParseLocalDate(from, &first)) {
    *problem = "from: not a date YYYY-MM-DD";
    return false;
  }
  if (!to.empty() && !ParseLocalDate(to, &last)) {
    *problem = "to: not a date YYYY-MM-DD";
    return false;
  }
  query->by = ReportPeriod::Day;
  if (!by.empty() && !ParseReportPeriod(by, &query->by)) {
    *problem = "by: one of hour, day, week, month";
    return false;
  }
  query->from = first;
  // to is the midnight after the last day, so the last day counts whole; a range with from equal
  // to to spans one local day.
  query->to = StartOfLocalDay(last, 1);
  query->fromDate = DateOf(first);
  query->toDate = DateOf(last);
  if (!CheckUsageRange(query->from, query->to, query->by, problem)) {
    // When the range is empty or reversed, CheckUsageRange's message is replaced with a plainer
    // one.
    if (query->to <= query->from) *problem = "from is after to";
    return false;
  }
  return true;
}

std::string RenderUsageJson(const UsageQuery& query, const std::vector<PeriodFigures>& periods) {
  std::string out = "{\"from\":" + JsonString(query.fromDate) + ",\"to\":" + JsonString(query.toDate) +
                    ",\"by\":" + JsonString(ReportPeriodName(query.by)) + ",\"periods\":[";
  bool first = true;
  for (const PeriodFigures& p : periods) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"start\":" + JsonString(LocalIsoTimeText(p.start));
    out += ",\"peakConnected\":" + std::to_string(p.peak);
    // peakAt is null when the peak is 0. seats and peakReachedSeats are null when seats is 0,
    // which means not known.
    out += ",\"peakAt\":" + (p.peak > 0 ? JsonString(LocalIsoTimeText(p.peakAt)) : std::string("null"));
    out += ",\"joins\":" + std::to_string(p.joins);
    out += ",\"workstations\":" + std::to_string(p.workstations);
    out += ",\"refusedJoins\":" + std::to_string(p.refused);
    out += ",\"workstationHours\":" + HoursNumber(p.seconds);
    out += ",\"unrecordedHours\":" + HoursNumber(p.unrecorded);
    out += std::string(",\"partlyRecorded\":") + (p.partial ? "true" : "false");
    out += ",\"seats\":" + (p.seats ? std::to_string(p.seats) : std::string("null"));
    out += std::string(",\"peakReachedSeats\":") + (p.seats ? p.seatsReached ? "true" : "false" : "null") + "}";
  }
  return out + "]}\n";
}

UsageCharts ReadUsageCharts(const std::string& folder, long long now) {
  UsageCharts charts;
  // The days cover ChartDays local days ending with today, up to tonight's midnight.
  charts.days = ReadUsage(folder, StartOfLocalDay(now, 1 - ChartDays), StartOfLocalDay(now, 1), ReportPeriod::Day, now);
  const long long hourEnd = StartOfLocalHour(now) + 3600;
  // The hours cover ChartHours whole hours ending with the current one; for example, at 10:20 they
  // run from 11:00 two days earlier to 11:00 today.
  charts.hours = ReadUsage(folder, hourEnd - ChartHours * 3600LL, hourEnd, ReportPeriod::Hour, now);
  return charts;
}
