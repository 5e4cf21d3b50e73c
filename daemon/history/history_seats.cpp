/*
 * Keeps the "seats" file beside the day files. ParseSeatsFile turns its "TIME SEATS;" lines into
 * changes, oldest first, and ReadSeatsFile loads the file whole for it. RecordSeatsInForce rereads
 * the file and appends a synced line only when the seats differ from the last kept.
 * AddSeatsInForce gives each report period the seats in force at its end.
 */
#include "daemon/history/history_seats.h"

#include <fstream>
#include <sstream>

#include "daemon/history/history_files.h"

namespace {
// Digits only, at most 18 of them.
bool ParseDigits(const std::string& text, long long* value) {
  // At most 18 digits keeps the value below 10^18, inside long long.
  if (text.empty() || text.size() > 18) return false;
  long long result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}
}  // namespace

std::vector<SeatsSince> ParseSeatsFile(const std::string& text) {
  std::vector<SeatsSince> changes;
  size_t start = 0;
  // Only text ended by '\n' is read; a torn tail after the last newline is passed over.
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    // The ';' ends a line written whole: a torn one cannot pass for a shorter number.
    if (end == start || text[end - 1] != ';') continue;
    const std::string line = text.substr(start, end - start - 1);
    const size_t space = line.find(' ');
    long long time = 0, seats = 0;
    if (space == std::string::npos || !ParseDigits(line.substr(0, space), &time) ||
        !ParseDigits(line.substr(space + 1), &seats) || seats > 1000000)
      continue;
    // Out of order (a clock stepped back): the later line is the one in force from then on.
    while (!changes.empty() && changes.back().time >= time) changes.pop_back();
    changes.push_back({time, static_cast<long>(seats)});
  }
  return changes;
}

std::vector<SeatsSince> ReadSeatsFile(const std::string& folder) {
  std::ifstream file((folder + "/" + SeatsFileName).c_str(), std::ios::binary);
  if (!file) return std::vector<SeatsSince>();
  std::ostringstream text;
  text << file.rdbuf();
  return ParseSeatsFile(text.str());
}

bool RecordSeatsInForce(const std::string& folder, long seats, long long now, std::string* problem) {
  const std::string path = folder + "/" + SeatsFileName;
  std::string text;
  {
    std::ifstream file(path.c_str(), std::ios::binary);
    std::ostringstream read;
    if (file) read << file.rdbuf();
    text = read.str();
  }
  const std::vector<SeatsSince> changes = ParseSeatsFile(text);
  // Nothing is written when nothing changed. With no file, no lines kept and seats 0, nothing is
  // written either.
  if (changes.empty() ? seats == 0 : changes.back().seats == seats) return true;
  AppendFile file;
  if (!OpenAppendFile(path, &file, problem)) return false;
  // A line torn by a crash must not swallow this one.
  const std::string line = (text.empty() || text.back() == '\n' ? "" : "\n") + std::to_string(now) + " " +
                           std::to_string(seats) + ";\n";
  // True only when the line was both appended and synced.
  const bool written = AppendText(&file, line, problem) && SyncAppendFile(&file);
  CloseAppendFile(&file);
  return written;
}

// Changes are oldest first, so the last one before a period's end is in force. E.g. with changes
// at 100 (5) and 200 (8), a period ending at 200 gets 5.
void AddSeatsInForce(const std::vector<SeatsSince>& changes, long long to, std::vector<PeriodFigures>* periods) {
  for (size_t i = 0; i < periods->size(); ++i) {
    PeriodFigures& period = (*periods)[i];
    const long long end = i + 1 < periods->size() ? (*periods)[i + 1].start : to;
    period.seats = 0;
    for (const SeatsSince& change : changes) {
      if (change.time >= end) break;
      period.seats = change.seats;
    }
    period.seatsReached = period.seats > 0 && period.peak >= period.seats;
  }
}
