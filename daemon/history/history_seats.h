// The seats in force over time, kept beside the day files in "seats": one
// line "TIME SEATS;" each time the server starts with another value than the
// last one kept (0: not known). History from before the file has no seats.
#pragma once

#include <string>
#include <vector>

#include "daemon/history/history_report.h"

const char SeatsFileName[] = "seats";

struct SeatsSince {
  long long time;
  long seats;  // 0: not known
};

// The changes, oldest first; a line that is not whole and sound is passed over.
std::vector<SeatsSince> ParseSeatsFile(const std::string& text);
std::vector<SeatsSince> ReadSeatsFile(const std::string& folder);
// Appends seats at now unless they are the last ones kept (or none are kept and seats is 0).
bool RecordSeatsInForce(const std::string& folder, long seats, long long now, std::string* problem);

// Each period's seats: those in force at its end (the next period's start,
// or to for the last), and whether its peak reached them.
void AddSeatsInForce(const std::vector<SeatsSince>& changes, long long to, std::vector<PeriodFigures>* periods);
