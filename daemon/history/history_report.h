// The usage report as CSV (RFC 4180, UTF-8, CRLF line ends): figures by
// period, or one row per workstation.
#pragma once

#include <string>
#include <vector>

#include "daemon/history/history_read.h"

enum class ReportPeriod { Hour, Day, Week, Month };

// The boundaries of the periods from `from` to `to` (local midnights), `to`
// last. Weeks begin on Monday and months on the first; the first and the
// last period are cut at from and to.
std::vector<long long> PeriodBounds(long long from, long long to, ReportPeriod by);

// One row per period: its start, the most workstations connected at once and
// when first, joins, distinct workstations connected, refused joins,
// workstation-hours, and the hours that went unrecorded.
std::string PeriodReport(const HistoryData& data, const std::vector<long long>& bounds);
// One row per workstation connected in [from, to): name, last address,
// sessions, hours in the range, first join and last leave.
std::string WorkstationReport(const HistoryData& data, long long from, long long to);

// A CSV field, quoted when it must be.
std::string CsvField(const std::string& text);
