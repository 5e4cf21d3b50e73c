#include "daemon/history/history_summary.h"

#include <algorithm>
#include <cstdint>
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

bool WriteSummary(const std::string& path, const DaySummary& summary, long long fileSize) {
  return WriteSummaryFile(path, DaySummaryText(summary, fileSize));
}

// A number as the writer writes it: digits, a '-' before any but zero, no
// leading zero, within [least, most]. No sign, space or byte after it that a
// C library parser would let through, and no wrap past the type's range.
bool ParseField(const std::string& text, long long least, long long most, long long* value) {
  const bool negative = !text.empty() && text[0] == '-';
  const size_t first = negative ? 1 : 0;
  if (text.size() == first || text.size() - first > 18) return false;
  if (text[first] == '0' && (text.size() - first > 1 || negative)) return false;
  long long result = 0;
  for (size_t i = first; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  if (negative) result = -result;
  if (result < least || result > most) return false;
  *value = result;
  return true;
}

std::vector<std::string> TabFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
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

std::string DaySummaryText(const DaySummary& summary, long long fileSize) {
  // "H" per hour, "W" per workstation, "Z" with the summed-up file's size
  // last; written aside and renamed, so that it is there whole or not at all.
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
  return text;
}

bool ParseDaySummary(const std::string& text, long long dayStart, long long fileSize, DaySummary* summary) {
  // The size last: only a summary written whole ends with it.
  const size_t sizeLine = text.rfind("\nZ\t");
  if (sizeLine == std::string::npos || text.empty() || text.back() != '\n') return false;
  long long size = 0;
  if (!ParseField(text.substr(sizeLine + 3, text.size() - sizeLine - 4), 0, INT64_MAX / 10, &size) ||
      size != fileSize)
    return false;
  *summary = DaySummary();
  summary->dayStart = dayStart;
  unsigned long hoursRead = 0, hoursConnected = 0;
  size_t start = 0;
  while (start < sizeLine) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, 2, "H\t") == 0) {
      const std::vector<std::string> f = TabFields(line);
      // Older summaries end before the partial mark.
      long long v[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
      const long long intMax = INT32_MAX, intMin = INT32_MIN;
      const long long least[9] = {0, 0, intMin, INT64_MIN / 10, intMin, intMin, INT64_MIN / 10, INT64_MIN / 10, 0};
      const long long most[9] = {0, 23, intMax, INT64_MAX / 10, intMax, intMax, INT64_MAX / 10, INT64_MAX / 10, 1};
      if (f.size() != 8 && f.size() != 9) return false;
      for (size_t i = 1; i < f.size(); ++i)
        if (!ParseField(f[i], least[i], most[i], &v[i])) return false;
      const int h = static_cast<int>(v[1]);
      if (hoursRead & (1ul << h)) return false;
      summary->hours[h] = HourFigures{static_cast<int>(v[2]), v[3], static_cast<int>(v[4]), static_cast<int>(v[5]),
                                      v[6], v[7], v[8] != 0};
      if (!PlausibleHour(summary->hours[h], dayStart + h * 3600LL)) return false;
      hoursRead |= 1ul << h;
    } else if (line.compare(0, 2, "W\t") == 0) {
      const size_t tab = line.find('\t', 2);
      long long mask = 0;
      // A workstation was connected in some hour of the day, and only in its 24.
      if (tab == std::string::npos || !ParseField(line.substr(2, tab - 2), 1, (1LL << 24) - 1, &mask)) return false;
      hoursConnected |= static_cast<unsigned long>(mask);
      summary->hourMasks.push_back(static_cast<unsigned long>(mask));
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

bool ReadDaySummary(const std::string& folder, long long dayStart, DaySummary* summary) {
  const std::string day = UtcDay(dayStart);
  std::string text;
  if (!ReadWholeFile(folder + "/" + day + SummarySuffix, &text)) return false;
  return ParseDaySummary(text, dayStart, PlainFileSize(folder + "/" + day + HistoryFileSuffix), summary);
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
