#include "daemon/history/usage.h"

#include "daemon/history/day_tally.h"
#include "daemon/history/history_files.h"
#include "daemon/history/history_read.h"
#include "daemon/history/history_recorder.h"
#include "daemon/history/history_seats.h"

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

// A server that wrote within this long still runs: its open sessions go on until now.
const long long StillRunning = 120;

bool WholeHours(const std::vector<long long>& bounds) {
  for (long long bound : bounds) {
    if (bound % 3600 != 0) return false;
  }
  return true;
}

// A day without a sound summary: from the recorder when it holds the day,
// else from the day's lines, a piece at a time.
DaySummary DayFigures(const std::string& folder, long long day, long long now, const std::string& lastFile) {
  DaySummary summary = DaySummary();
  if (LiveDayFigures(folder, day, now, &summary)) return summary;
  const std::string name = UtcDay(day) + HistoryFileSuffix;
  DayTally tally(day);
  if (name > lastFile || !ForEachHistoryLine(folder + "/" + name, [&](const HistoryLine& line) { tally.Take(line); })) {
    // No file: nothing happened that day (open sessions write every minute).
    summary.dayStart = day;
    for (int h = 0; h < 24; ++h) summary.hours[h].peakAt = day + h * 3600LL;
    return summary;
  }
  // The last file may still grow; an earlier one's open sessions went on into the next.
  long long end = day + 86400;
  if (name == lastFile) end = now - tally.LastTime() <= StillRunning ? now : tally.LastTime();
  return tally.Figures(end);
}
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
  std::vector<DaySummary> summaries = SummariesFor(folder, bounds, &rawFrom);
  if (WholeHours(bounds) && rawFrom < to) {
    // The rest a day at a time, so that no day is read whole.
    const std::vector<std::string> files = ListHistoryFiles(folder);
    const std::string lastFile = files.empty() ? std::string() : files.back();
    for (long long day = UtcDayStart(rawFrom); day < to; day += 86400)
      summaries.push_back(DayFigures(folder, day, now, lastFile));
    rawFrom = to;
  }
  HistoryData data;
  if (rawFrom < to) ReadHistory(folder, rawFrom, to, now, &data);
  std::vector<PeriodFigures> periods = PeriodFiguresOf(data, bounds, summaries, rawFrom);
  AddSeatsInForce(ReadSeatsFile(folder), to, &periods);
  return periods;
}

std::string ReadWorkstationUsage(const std::string& folder, long long from, long long to, long long now) {
  HistoryData data;
  ReadHistory(folder, from, to, now, &data);
  return WorkstationReport(data, from, to);
}
