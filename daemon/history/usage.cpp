#include "daemon/history/usage.h"

#include "daemon/history/history_read.h"

namespace {
struct PeriodName {
  ReportPeriod by;
  const char* name;
  long long shortest;  // seconds
};
const PeriodName Periods[] = {{ReportPeriod::Hour, "hour", 3600},
                              {ReportPeriod::Day, "day", 23 * 3600},
                              {ReportPeriod::Week, "week", 7 * 86400 - 3600},
                              {ReportPeriod::Month, "month", 28 * 86400 - 3600}};
}  // namespace

bool ParseReportPeriod(const std::string& text, ReportPeriod* by) {
  for (const PeriodName& period : Periods) {
    if (text == period.name) {
      *by = period.by;
      return true;
    }
  }
  return false;
}

const char* ReportPeriodName(ReportPeriod by) {
  for (const PeriodName& period : Periods) {
    if (period.by == by) return period.name;
  }
  return "day";
}

bool CheckUsageRange(long long from, long long to, ReportPeriod by, std::string* problem) {
  if (to <= from) {
    *problem = "the range ends before it begins";
    return false;
  }
  for (const PeriodName& period : Periods) {
    // The first and the last period may be cut short.
    if (period.by == by && (to - from) / period.shortest > MaxReportPeriods - 2) {
      *problem = "the range holds more than " + std::to_string(MaxReportPeriods) + " " + period.name +
                 "s: choose a longer period or a shorter range";
      return false;
    }
  }
  return true;
}

std::vector<PeriodFigures> ReadUsage(const std::string& folder, long long from, long long to, ReportPeriod by,
                                     long long now) {
  const std::vector<long long> bounds = PeriodBounds(from, to, by);
  long long rawFrom = from;
  const std::vector<DaySummary> summaries = SummariesFor(folder, bounds, &rawFrom);
  HistoryData data;
  if (rawFrom < to) ReadHistory(folder, rawFrom, to, now, &data);
  return PeriodFiguresOf(data, bounds, summaries, rawFrom);
}

std::string ReadWorkstationUsage(const std::string& folder, long long from, long long to, long long now) {
  HistoryData data;
  ReadHistory(folder, from, to, now, &data);
  return WorkstationReport(data, from, to);
}
