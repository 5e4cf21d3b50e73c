// The usage history on the page: the charts, the report's range from a
// request, and the report as JSON.
#pragma once

#include <string>
#include <vector>

#include "daemon/history/history_report.h"

struct UsageQuery {
  long long from;        // local midnight of the first day
  long long to;          // local midnight after the last day
  ReportPeriod by;
  std::string fromDate;  // "YYYY-MM-DD", both included
  std::string toDate;
};

// From the query values, each "" for its default as --report has them: the
// last 30 days, by day. False, and *problem, for a value it does not take.
bool MakeUsageQuery(const std::string& from, const std::string& to, const std::string& by, long long now,
                    UsageQuery* query, std::string* problem);

// "/api/v1/usage": the report's figures as JSON.
std::string RenderUsageJson(const UsageQuery& query, const std::vector<PeriodFigures>& periods);

// What the page charts: the last 90 days and the last 48 hours, today's and
// this hour's so far.
struct UsageCharts {
  std::vector<PeriodFigures> days;
  std::vector<PeriodFigures> hours;
};
const int ChartDays = 90;
const int ChartHours = 48;
UsageCharts ReadUsageCharts(const std::string& folder, long long now);

// A bar chart (SVG) of the highest number connected at once in each period;
// each bar tells its figures under the pointer. id: unique in the page.
// The seats in force in each period (where known) are a dashed line.
std::string RenderPeakChart(const std::vector<PeriodFigures>& periods, bool hourly, const std::string& id,
                            const std::string& caption);

// "/report": choose a range and a period, download the CSV (no refresh).
std::string RenderReportPage(const std::string& host, long long now, bool historyKept);
