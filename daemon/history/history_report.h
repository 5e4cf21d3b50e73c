// The usage report as CSV (RFC 4180, UTF-8, CRLF line ends): figures by
// period, or one row per workstation.
#pragma once

#include <string>
#include <vector>

#include "daemon/history/history_read.h"
#include "daemon/history/history_summary.h"

enum class ReportPeriod { Hour, Day, Week, Month };

// The boundaries of the periods from `from` to `to` (local midnights), `to`
// last. Weeks begin on Monday and months on the first; the first and the
// last period are cut at from and to.
std::vector<long long> PeriodBounds(long long from, long long to, ReportPeriod by);

// What one period of the report holds.
struct PeriodFigures {
  long long start;
  int peak;            // the most workstations connected at once
  long long peakAt;    // when first
  int joins;
  int workstations;    // distinct workstations connected
  int refused;         // refused joins
  long long seconds;   // workstation-seconds
  long long unrecorded;  // seconds that went unrecorded
  bool partial;          // past a day's limit: joins, refused and peak counted, not every session kept
  long seats;            // in force at the period's end (history_seats.h); 0: not known
  bool seatsReached;     // the peak reached the seats
};

// The figures of each period. The hours before rawFrom come from the
// summaries (whole UTC hours, each inside one period), the rest from data.
std::vector<PeriodFigures> PeriodFiguresOf(const HistoryData& data, const std::vector<long long>& bounds,
                                           const std::vector<DaySummary>& summaries = std::vector<DaySummary>(),
                                           long long rawFrom = 0);
// One CSV row per period: its start, the most workstations connected at once
// and when first, joins, distinct workstations connected, refused joins,
// workstation-hours, the hours that went unrecorded, 1 where the period
// was only partly recorded (a day past its limit), the seats in force (empty
// where not known) and 1 where the peak reached them.
std::string PeriodReportCsv(const std::vector<PeriodFigures>& periods);
inline std::string PeriodReport(const HistoryData& data, const std::vector<long long>& bounds,
                                const std::vector<DaySummary>& summaries = std::vector<DaySummary>(),
                                long long rawFrom = 0) {
  return PeriodReportCsv(PeriodFiguresOf(data, bounds, summaries, rawFrom));
}
// The summaries that cover the range from its start on, without a day
// missing; *rawFrom: where the lines must take over. None when a period
// boundary is not a whole UTC hour (a time zone offset by a half hour).
std::vector<DaySummary> SummariesFor(const std::string& folder, const std::vector<long long>& bounds, long long* rawFrom);
// One row per workstation connected in [from, to): name, last address,
// sessions, hours in the range, first join and last leave.
std::string WorkstationReport(const HistoryData& data, long long from, long long to);

// A CSV field, quoted when it must be.
std::string CsvField(const std::string& text);
