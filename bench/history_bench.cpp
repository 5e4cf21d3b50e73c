// The usage report on a year of a large site: writes a year of 3,000
// workstations (about 6,000 sessions a day) into a history folder, then times
// the report by month for the year, by hour for its last month, and what the
// status page charts. Then the page's charts (what GET / reads) with today's
// file at its limit against an empty today, and the report over that day.
// Usage: trv-bench-history [FOLDER]   (default: a fresh folder under /tmp, removed afterwards)
//        trv-bench-history --limit     (only the day at its limit)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>


#include "daemon/history/history_files.h"
#include "daemon/common/settings.h"
#include "daemon/history/history_line.h"
#include "daemon/history/history_recorder.h"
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

long long BenchNow = 0;
long long BenchClock() { return BenchNow; }

// The most memory held since the last ResetPeak (Linux), in kB; -1 when unknown.
long PeakKb() {
  long kb = -1;
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return kb;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %ld", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}
void ResetPeak() {
  FILE* refs = std::fopen("/proc/self/clear_refs", "w");
  if (!refs) return;
  std::fputs("5", refs);
  std::fclose(refs);
}

// A day as a LAN flood leaves it: joins and exits with long names up to the
// day's limit, then a count line a minute.
long long WriteCappedDay(const std::string& folder, long long dayStart, long long until) {
  FILE* file = std::fopen((folder + "/" + HistoryFileName(dayStart)).c_str(), "wb");
  if (!file) return -1;
  const long long lineLimit = DefaultHistoryDayLimit * 1024LL * 1024 - 128 * 1024;
  long long bytes = 0, time = dayStart;
  int32_t id = 0;
  std::string text;
  HistoryLine line = HistoryLine();
  while (bytes + static_cast<long long>(text.size()) < lineLimit) {
    line = HistoryLine();
    line.kind = HistoryKind::Joined;
    line.time = dayStart + (id / 40);
    line.sessionId = ++id;
    line.address = "10.0.0.7";
    line.name = std::string(500, 'a' + id % 26) + std::to_string(id % 5000);
    text += EncodeHistoryLine(line);
    line.kind = HistoryKind::Left;
    line.how = "exit";
    text += EncodeHistoryLine(line);
    time = line.time;
    if (text.size() > (1 << 20)) {
      std::fwrite(text.data(), 1, text.size(), file);
      bytes += static_cast<long long>(text.size());
      text.clear();
    }
  }
  for (long long minute = time - time % 60 + 60; minute < until; minute += 60) {
    line = HistoryLine();
    line.kind = HistoryKind::Counted;
    line.time = minute;
    line.joins = 24000;
    line.peak = 2;
    line.peakAt = minute;
    text += EncodeHistoryLine(line);
  }
  std::fwrite(text.data(), 1, text.size(), file);
  bytes += static_cast<long long>(text.size());
  std::fclose(file);
  return bytes;
}

// The median of a few of what GET / reads, with the recorder running on the folder.
double PageSeconds(const std::string& folder) {
  std::vector<double> times;
  for (int i = 0; i < 7; ++i) {
    const auto started = std::chrono::steady_clock::now();
    const UsageCharts charts = ReadUsageCharts(folder, BenchNow);
    times.push_back(Seconds(started));
    if (charts.hours.empty()) return -1;
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void RemoveFolder(const std::string& folder) {
  for (const std::string& name : ListHistoryFiles(folder)) {
    std::remove((folder + "/" + name).c_str());
    std::remove((folder + "/" + name.substr(0, 10) + ".sum").c_str());
  }
  std::remove(folder.c_str());
}

// GET / with today's file at its limit and with an empty today; then the
// report over the full day as --report reads it.
int DayAtItsLimit(const std::string& base) {
  const std::string empty = base + "-empty", full = base + "-full";
  std::string problem;
  if (!MakeHistoryFolder(empty, &problem) || !MakeHistoryFolder(full, &problem)) return 1;
  const long long dayStart = 1780012800;  // a UTC midnight
  BenchNow = dayStart + 20 * 3600;
  HistoryClock = BenchClock;
  const long long bytes = WriteCappedDay(full, dayStart, BenchNow);
  if (bytes < 0) return 1;

  if (!StartHistory(empty, 400, nullptr, &problem)) return 1;
  const double emptyPage = PageSeconds(empty);
  StopHistory();
  auto started = std::chrono::steady_clock::now();
  if (!StartHistory(full, 400, nullptr, &problem)) return 1;
  const double starting = Seconds(started);
  const double fullPage = PageSeconds(full);
  StopHistory();
  ResetPeak();
  std::printf("the page's charts with today at its limit (%.0f MB): %.4f s, with an empty today %.4f s "
              "(target < 0.1 s); the server's start reads that day once: %.2f s\n",
              bytes / 1048576.0, fullPage, emptyPage, starting);

  ResetPeak();
  const long before = PeakKb();
  started = std::chrono::steady_clock::now();
  const std::string byHour =
      PeriodReportCsv(ReadUsage(full, dayStart, dayStart + 86400, ReportPeriod::Hour, BenchNow + 3600));
  const double report = Seconds(started);
  started = std::chrono::steady_clock::now();
  const std::string workstations = ReadWorkstationUsage(full, dayStart, dayStart + 86400, BenchNow + 3600);
  std::printf("--report --by hour over that day: %.2f s; --workstations %.2f s (%zu rows); peak memory %.0f MB "
              "before, %.0f MB after\n",
              report, Seconds(started), static_cast<size_t>(std::count(workstations.begin(), workstations.end(), '\n')),
              before / 1024.0, PeakKb() / 1024.0);
  RemoveFolder(empty);
  RemoveFolder(full);
  return byHour.empty() ? 1 : 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--limit") return DayAtItsLimit("/tmp/trv-bench-history");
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
  return DayAtItsLimit(folder);
}
