// Refused joins in the log: at most one line per address per
// RefusalLineIntervalSeconds, with the number of refusals it stands for, so
// that a flood cannot push the other lines past a journal's rate limit.
#pragma once

#include <string>

const long long RefusalLineIntervalSeconds = 60;

// Notes one refusal from address at nowSeconds (a monotonic clock). Returns
// how many refusals the line to write now reports (this one and those kept
// back since the address's last line), or 0 when no line is due.
unsigned long NoteRefusal(const std::string& address, long long nowSeconds);

// Forgets every address (tests).
void ForgetRefusals();
