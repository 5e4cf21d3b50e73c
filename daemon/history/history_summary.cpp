#include "daemon/history/history_summary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "daemon/history/day_tally.h"
#include "daemon/history/history_files.h"
#include "daemon/history/history_line.h"
#include "daemon/history/history_read.h"

namespace {

DaySummary Summarize(const std::string& folder, long long dayStart) {
  // Not the last file: a session still open at its end went on into the next.
  DayTally tally(dayStart);
  ForEachHistoryLine(folder + "/" + UtcDay(dayStart) + HistoryFileSuffix,
                     [&](const HistoryLine& line) { tally.Take(line); });
  return tally.Figures(dayStart + 86400);
}

bool WriteSummaryText(const std::string& path, const std::string& text) {
  std::string problem;
  return ReplaceFileWith(path, text, &problem);
}

// "H" per hour, "W" per workstation, "Z" with the summed-up file's size
// last; written aside and renamed, so that it is there whole or not at all.
bool WriteSummary(const std::string& path, const DaySummary& summary, long long fileSize) {
  std::string text;
  for (int h = 0; h < 24; ++h) {
    const HourFigures& f = summary.hours[h];
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "H\t%d\t%d\t%lld\t%d\t%d\t%lld\t%lld\t%d\n", h, f.peak, f.peakAt, f.joins,
                  f.refused, f.seconds, f.unrecorded, f.partial ? 1 : 0);
    text += buffer;
  }
  for (size_t n = 0; n < summary.names.size(); ++n)
    text += "W\t" + std::to_string(summary.hourMasks[n]) + "\t" + summary.names[n] + "\n";
  text += "Z\t" + std::to_string(fileSize) + "\n";
  return WriteSummaryFile(path, text);
}

// What an hour allows: a peak at a time inside it, no count below zero, no
// more workstation-seconds than the peak held all hour (and at least one
// second for each of the peak's sessions).
// A partly recorded hour counts its peak over every session, its seconds over
// the kept ones only.
bool PlausibleHour(const HourFigures& f, long long hourStart) {
  return f.peak >= 0 && f.peakAt >= hourStart && f.peakAt < hourStart + 3600 && f.joins >= 0 && f.refused >= 0 &&
         (f.partial ? f.seconds >= 0 : f.seconds >= f.peak) && f.seconds <= 3600LL * f.peak && f.unrecorded >= 0 &&
         f.unrecorded <= 3600;
}
}  // namespace

bool ReadDaySummary(const std::string& folder, long long dayStart, DaySummary* summary) {
  const std::string day = UtcDay(dayStart);
  std::string text;
  if (!ReadWholeFile(folder + "/" + day + SummarySuffix, &text)) return false;
  // The size last: only a summary written whole ends with it.
  const size_t sizeLine = text.rfind("\nZ\t");
  if (sizeLine == std::string::npos || text.empty() || text.back() != '\n') return false;
  const long long size = std::atoll(text.c_str() + sizeLine + 3);
  if (size != PlainFileSize(folder + "/" + day + HistoryFileSuffix)) return false;
  *summary = DaySummary();
  summary->dayStart = dayStart;
  unsigned long hoursRead = 0, hoursConnected = 0;
  size_t start = 0;
  while (start < sizeLine) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, 2, "H\t") == 0) {
      int h, peak, joins, refused, partial = 0;
      long long peakAt, seconds, unrecorded;
      // Older summaries end before the partial mark.
      const int read = std::sscanf(line.c_str() + 2, "%d\t%d\t%lld\t%d\t%d\t%lld\t%lld\t%d", &h, &peak, &peakAt, &joins,
                                   &refused, &seconds, &unrecorded, &partial);
      if ((read != 7 && read != 8) || h < 0 || h > 23 || (hoursRead & (1ul << h))) return false;
      summary->hours[h] = HourFigures{peak, peakAt, joins, refused, seconds, unrecorded, partial != 0};
      if (!PlausibleHour(summary->hours[h], dayStart + h * 3600LL)) return false;
      hoursRead |= 1ul << h;
    } else if (line.compare(0, 2, "W\t") == 0) {
      const size_t tab = line.find('\t', 2);
      if (tab == std::string::npos) return false;
      char* end = nullptr;
      const unsigned long mask = std::strtoul(line.c_str() + 2, &end, 10);
      // A workstation was connected in some hour of the day, and only in its 24.
      if (end != line.c_str() + tab || mask == 0 || mask >= (1ul << 24)) return false;
      hoursConnected |= mask;
      summary->hourMasks.push_back(mask);
      summary->names.push_back(line.substr(tab + 1));
    } else {
      return false;
    }
  }
  if (hoursRead != (1ul << 24) - 1) return false;
  // Every hour with connected time had a workstation connected in it.
  for (int h = 0; h < 24; ++h) {
    if (summary->hours[h].seconds > 0 && !summary->hours[h].partial && !(hoursConnected & (1ul << h))) return false;
  }
  return true;
}

bool (*WriteSummaryFile)(const std::string& path, const std::string& text) = WriteSummaryText;

bool SummarizeHistory(const std::string& folder, int atMost, bool* failed) {
  const std::vector<std::string> files = ListHistoryFiles(folder);
  for (size_t i = 0; i + 1 < files.size(); ++i) {
    if (atMost-- <= 0) return true;
    const long long dayStart = DayStartOf(files[i]);
    DaySummary existing;
    if (ReadDaySummary(folder, dayStart, &existing)) {
      ++atMost;  // only the days summed up count
      continue;
    }
    const long long size = PlainFileSize(folder + "/" + files[i]);
    if (!WriteSummary(folder + "/" + files[i].substr(0, 10) + SummarySuffix, Summarize(folder, dayStart), size) &&
        failed)
      *failed = true;
  }
  return false;
}
