/*
 * Turns the options after --report into a range of local dates and a period, checks them, then
 * reads the usage history and writes it to out as CSV. Without options it reports the last 30
 * local days, by day. Option errors return 2 with the usage text, and an unreadable folder or a
 * failed read returns 1. History-file warnings reach err through a file-scope pointer that is set
 * just before the reading starts.
 */
#include "daemon/history/report_command.h"

#include <cstring>
#include <exception>

#include "daemon/history/history_files.h"
#include "daemon/history/local_time.h"
#include "daemon/history/usage.h"

const char ReportUsageText[] =
    "Usage: --report [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--by hour|day|week|month | --workstations]\n"
    "  prints the usage from the history as CSV: by day unless told otherwise, for\n"
    "  the last 30 days unless told otherwise (local dates, both included)\n";

namespace {
FILE* WarningsTo = nullptr;
void PrintWarning(const std::string& line) { std::fprintf(WarningsTo, "%s\n", line.c_str()); }

int Usage(FILE* err, const std::string& problem) {
  std::fprintf(err, "%s\n%s", problem.c_str(), ReportUsageText);
  return 2;
}
}  // namespace

int RunReport(int argc, const char* const* args, const std::string& folder, long long now, FILE* out, FILE* err) {
  const long long today = StartOfLocalDay(now);
  // Going 29 local days back from today's midnight, with today included, gives 30 days; counting
  // days keeps the result on midnight across a daylight-saving change.
  long long from = StartOfLocalDay(today, -29), toDay = today;
  ReportPeriod by = ReportPeriod::Day;
  bool workstations = false, byGiven = false;
  for (int i = 0; i < argc; ++i) {
    const std::string option = args[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--from" || option == "--to") {
      long long date;
      // A date that does not parse, such as 2026-02-30, gets the same message as a missing one.
      if (!hasValue || !ParseLocalDate(args[i + 1], &date)) return Usage(err, option + " needs a date YYYY-MM-DD");
      (option == "--from" ? from : toDay) = date;
      ++i;
    } else if (option == "--by") {
      if (!hasValue || !ParseReportPeriod(args[i + 1], &by)) return Usage(err, "--by needs hour, day, week or month");
      byGiven = true;
      ++i;
    } else if (option == "--workstations") {
      workstations = true;
    } else {
      return Usage(err, "Unknown option " + option);
    }
  }
  if (workstations && byGiven) return Usage(err, "--by and --workstations do not go together");
  // toDay is the midnight that starts the last day, and to is the next local midnight, so the --to
  // day is included whole: --from 2026-03-01 --to 2026-03-01 covers one day.
  const long long to = StartOfLocalDay(toDay, 1);
  if (to <= from) return Usage(err, "--from is after --to");
  std::string problem;
  // Only period reports are held to MaxReportPeriods; the workstation report is not split into
  // periods.
  if (!workstations && !CheckUsageRange(from, to, by, &problem)) return Usage(err, problem);
  if (!HistoryFolderReadable(folder, &problem)) {
    std::fprintf(err, "Cannot read the usage history in %s: %s\n", folder.c_str(), problem.c_str());
    return 1;
  }
  // PrintWarning writes to WarningsTo, so it must be set before the callback is handed over.
  WarningsTo = err;
  SetHistoryFilesWarning(PrintWarning);
  // An empty folder gets only a note, and the report is still printed.
  if (ListHistoryFiles(folder).empty()) std::fprintf(err, "No usage history in %s\n", folder.c_str());

  std::string csv;
  try {
    csv = workstations ? ReadWorkstationUsage(folder, from, to, now)
                       : PeriodReportCsv(ReadUsage(folder, from, to, by, now));
  } catch (const std::exception& failure) {
    std::fprintf(err, "Cannot read the usage history in %s: %s\n", folder.c_str(), failure.what());
    return 1;
  }
  std::fwrite(csv.data(), 1, csv.size(), out);
  // A flush that fails turns an otherwise complete run into exit code 1.
  return std::fflush(out) == 0 ? 0 : 1;
}
