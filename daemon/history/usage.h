// The usage figures read from the history folder: what --report prints and
// what the status page charts and serves.
#pragma once

#include <string>
#include <vector>

#include "daemon/history/history_report.h"

// More periods than this make a report nobody reads, and cost the reader.
const long long MaxReportPeriods = 100000;

// "hour", "day", "week", "month".
bool ParseReportPeriod(const std::string& text, ReportPeriod* by);
const char* ReportPeriodName(ReportPeriod by);

// False, and *problem, when the range [from, to) is empty or holds more than
// MaxReportPeriods periods.
bool CheckUsageRange(long long from, long long to, ReportPeriod by, std::string* problem);

// The figures of each period from `from` to `to` (local midnights); the
// closed days from their summaries where they have sound ones.
std::vector<PeriodFigures> ReadUsage(const std::string& folder, long long from, long long to, ReportPeriod by,
                                     long long now);
// One CSV row per workstation connected in [from, to).
std::string ReadWorkstationUsage(const std::string& folder, long long from, long long to, long long now);
