// Refused joins in the log: at most one line per address per
// RefusalLineIntervalSeconds, with the number of refusals it stands for, so
// that a flood cannot push the other lines past a journal's rate limit. What
// was held back is reported when the address's interval ends, when the
// address is forgotten to make room, and at the stop.
#pragma once

#include <string>
#include <vector>

const long long RefusalLineIntervalSeconds = 60;

// The clock the refusals are counted on (monotonic, in seconds).
long long RefusalClockSeconds();

// Notes one refusal from address at nowSeconds. Returns how many refusals the
// line to write now reports (this one and those kept back since the address's
// last line), or 0 when no line is due.
unsigned long NoteRefusal(const std::string& address, long long nowSeconds);

struct HeldBackRefusals {
  std::string address;
  unsigned long count;
};

// The counts held back for addresses whose interval has ended by nowSeconds
// or that were forgotten to make room; each then counts as reported at
// nowSeconds.
std::vector<HeldBackRefusals> TakeDueRefusals(long long nowSeconds);
// Every count held back (the stop).
std::vector<HeldBackRefusals> TakeAllRefusals();

// A thread of its own hands each due count to report as it falls due, and
// every count left to it at StopRefusalReports, which waits for it. false
// when the thread could not start: then the stop still reports what is left.
typedef void (*RefusalReport)(const std::string& address, unsigned long count);
bool StartRefusalReports(RefusalReport report);
void StopRefusalReports();

// Forgets every address (tests).
void ForgetRefusals();
