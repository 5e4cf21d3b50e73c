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
const char SummarySuffix[] = ".sum";

long long FileSize(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return -1;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::fclose(file);
  return size;
}

long long DayStartOf(const std::string& fileName) {
  // YYYY-MM-DD to days since 1970.
  long long year = std::atoi(fileName.substr(0, 4).c_str());
  const long long month = std::atoi(fileName.substr(5, 2).c_str());
  const long long day = std::atoi(fileName.substr(8, 2).c_str());
  year -= month <= 2 ? 1 : 0;
  const long long era = year / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return (era * 146097 + dayOfEra - 719468) * 86400;
}

DaySummary Summarize(const std::string& folder, long long dayStart) {
  // Not the last file: a session still open at its end went on into the next.
  DayTally tally(dayStart);
  ForEachHistoryLine(folder + "/" + UtcDay(dayStart) + HistoryFileSuffix,
                     [&](const HistoryLine& line) { tally.Take(line); });
  return tally.Figures(dayStart + 86400);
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
  const std::string temporary = path + ".new";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::remove(temporary.c_str());
    return false;
  }
  std::remove(path.c_str());  // Windows renames over nothing
  return std::rename(temporary.c_str(), path.c_str()) == 0;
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
  if (size != FileSize(folder + "/" + day + HistoryFileSuffix)) return false;
  *summary = DaySummary();
  summary->dayStart = dayStart;
  int hoursRead = 0;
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
      if ((read != 7 && read != 8) || h < 0 || h > 23) return false;
      summary->hours[h] = HourFigures{peak, peakAt, joins, refused, seconds, unrecorded, partial != 0};
      ++hoursRead;
    } else if (line.compare(0, 2, "W\t") == 0) {
      const size_t tab = line.find('\t', 2);
      if (tab == std::string::npos) return false;
      summary->hourMasks.push_back(std::strtoul(line.c_str() + 2, nullptr, 10));
      summary->names.push_back(line.substr(tab + 1));
    } else {
      return false;
    }
  }
  return hoursRead == 24;
}

bool SummarizeHistory(const std::string& folder, int atMost) {
  const std::vector<std::string> files = ListHistoryFiles(folder);
  for (size_t i = 0; i + 1 < files.size(); ++i) {
    if (atMost-- <= 0) return true;
    const long long dayStart = DayStartOf(files[i]);
    DaySummary existing;
    if (ReadDaySummary(folder, dayStart, &existing)) {
      ++atMost;  // only the days summed up count
      continue;
    }
    const long long size = FileSize(folder + "/" + files[i]);
    WriteSummary(folder + "/" + files[i].substr(0, 10) + SummarySuffix, Summarize(folder, dayStart), size);
  }
  return false;
}
