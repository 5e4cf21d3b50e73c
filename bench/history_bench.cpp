// The usage report on a year of a large site: writes a year of 3,000
// workstations (about 6,000 sessions a day) into a history folder, then times
// the report by month for the year, by hour for its last month, and what the
// status page charts.
// Usage: trv-bench-history [FOLDER]   (default: a fresh folder under /tmp, removed afterwards)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "daemon/history/history_files.h"
#include "daemon/history/history_line.h"
#include "daemon/history/history_read.h"
#include "daemon/history/history_report.h"
#include "daemon/history/history_summary.h"
#include "daemon/history/local_time.h"
#include "daemon/history/usage.h"
#include "daemon/web/web_usage.h"

namespace {
const int Workstations = 3000;
const int SessionsPerDay = 6000;
const int Days = 365;

long long WriteYear(const std::string& folder, long long firstDay) {
  std::mt19937 random(19);
  long long bytes = 0;
  for (int day = 0; day < Days; ++day) {
    const long long dayStart = firstDay + day * 86400LL;
    std::vector<HistoryLine> lines;
    HistoryLine start = HistoryLine();
    start.kind = HistoryKind::Start;
    start.time = dayStart + 6 * 3600;
    lines.push_back(start);
    for (int s = 0; s < SessionsPerDay; ++s) {
      const int pc = static_cast<int>(random() % Workstations);
      const long long join = dayStart + 7 * 3600 + static_cast<long long>(random() % (11 * 3600));
      const long long length = 600 + static_cast<long long>(random() % (4 * 3600));
      HistoryLine joined = HistoryLine();
      joined.kind = HistoryKind::Joined;
      joined.time = join;
      joined.sessionId = s + 1;
      joined.name = "WS-" + std::to_string(pc);
      joined.address = "10.1." + std::to_string(pc / 250) + "." + std::to_string(pc % 250 + 1);
      lines.push_back(joined);
      HistoryLine left = HistoryLine();
      left.kind = HistoryKind::Left;
      left.time = join + length;
      left.sessionId = s + 1;
      left.how = random() % 10 ? "exit" : "silence";
      lines.push_back(left);
      if (random() % 50 == 0) {
        HistoryLine refused = HistoryLine();
        refused.kind = HistoryKind::Refused;
        refused.time = join;
        refused.address = joined.address;
        refused.how = "version";
        lines.push_back(refused);
      }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const HistoryLine& a, const HistoryLine& b) { return a.time < b.time; });
    std::string text;
    for (const HistoryLine& line : lines) text += EncodeHistoryLine(line);
    FILE* file = std::fopen((folder + "/" + HistoryFileName(dayStart)).c_str(), "wb");
    if (!file) return -1;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    bytes += static_cast<long long>(text.size());
  }
  return bytes;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : "/tmp/trv-bench-history";
  std::string problem;
  if (!MakeHistoryFolder(folder, &problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  long long firstMidnight;
  ParseLocalDate("2025-01-01", &firstMidnight);
  const long long firstDay = (firstMidnight / 86400 + 1) * 86400;  // a UTC midnight in 2025
  const long long bytes = WriteYear(folder, firstDay);
  if (bytes < 0) return 1;
  std::printf("history: %d days, %d sessions a day, %.1f MB (%.0f KB a day per 1,000 sessions a day)\n", Days,
              SessionsPerDay, bytes / 1e6, bytes / 1e3 / Days / (SessionsPerDay / 1000.0));

  // What the server does as each day closes, all at once here.
  auto summing = std::chrono::steady_clock::now();
  SummarizeHistory(folder);
  std::printf("summing up the year's days: %.2f s (the server does one a day)\n", Seconds(summing));

  long long from, to, monthFrom;
  ParseLocalDate("2025-01-01", &from);
  ParseLocalDate("2026-01-01", &to);
  ParseLocalDate("2025-12-01", &monthFrom);
  for (int round = 0; round < 3; ++round) {
    auto started = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
    // As --report does it: the summed-up days, then the lines of the rest.
    const std::string byMonth = PeriodReportCsv(ReadUsage(folder, from, to, ReportPeriod::Month, to));
    const double year = Seconds(started), yearCpu = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    started = std::chrono::steady_clock::now();
    cpu = std::clock();
    const std::string byHour = PeriodReportCsv(ReadUsage(folder, monthFrom, to, ReportPeriod::Hour, to));
    const double month = Seconds(started), monthCpu = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    // What the status page reads at each refresh (every 5 s while open).
    started = std::chrono::steady_clock::now();
    const UsageCharts charts = ReadUsageCharts(folder, to - 1);
    const double page = Seconds(started);
    // CPU time too: on a shared machine the wall clock also counts the others' work.
    std::printf("round %d: a year by month %.2f s, CPU %.2f s (%zu rows, target < 2 s); "
                "a month by hour %.2f s, CPU %.2f s (%zu rows, target < 1 s); the page's charts %.3f s (%zu+%zu columns)\n",
                round + 1, year, yearCpu, static_cast<size_t>(std::count(byMonth.begin(), byMonth.end(), '\n')), month,
                monthCpu, static_cast<size_t>(std::count(byHour.begin(), byHour.end(), '\n')), page,
                charts.days.size(), charts.hours.size());
  }
  if (argc <= 1) {
    for (const std::string& name : ListHistoryFiles(folder)) std::remove((folder + "/" + name).c_str());
    std::remove(folder.c_str());
  }
  return 0;
}
